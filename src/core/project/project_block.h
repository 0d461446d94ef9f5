/*
 * Integers are appended lowest byte first by putLe and read back by BlockReader, whose position
 * moves forward only when a read succeeds, so a failed read leaves it where it was.
 */
#pragma once

#include "fun/bytes.h"

#include <cstddef>
#include <cstdint>
#include <optional>

// Little-endian writing and bounds-checked reading of project file blocks.

inline void putLe(Bytes &out, std::uint64_t value, int size)
{
    for (int i = 0; i < size; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Reads fields from a block in order; every read past the end gives none.
class BlockReader {
public:
    explicit BlockReader(const Bytes &bytes, std::size_t pos = 0) : bytes_(bytes), pos_(pos) {}

    std::optional<std::uint64_t> le(int size)
    {
        if (!has(static_cast<std::size_t>(size)))
            return std::nullopt;
        std::uint64_t value = 0;
        for (int i = 0; i < size; ++i)
            value |= std::uint64_t(bytes_[pos_ + i]) << (8 * i);
        pos_ += size;
        return value;
    }

    std::optional<std::uint8_t> byte()
    {
        auto v = le(1);
        return v ? std::optional<std::uint8_t>(static_cast<std::uint8_t>(*v)) : std::nullopt;
    }

    std::optional<Bytes> take(std::size_t count)
    {
        if (!has(count))
            return std::nullopt;
        Bytes out(bytes_.begin() + pos_, bytes_.begin() + pos_ + count);
        pos_ += count;
        return out;
    }

    // Subtracting only once pos_ is known to be within the block keeps the unsigned difference
    // from wrapping, even when the reader was given a start past the end.
    bool has(std::size_t count) const { return pos_ <= bytes_.size() && bytes_.size() - pos_ >= count; }
    std::size_t pos() const { return pos_; }

private:
    // Held by reference, so the byte block must outlive the reader.
    const Bytes &bytes_;
    std::size_t pos_;
};
