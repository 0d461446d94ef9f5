#pragma once

// What the line-based program file readers (Intel HEX, S-record) share: the
// digit table, one look-up per character on their hot path, and the image
// their data records fill.
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

constexpr std::int8_t NOT_HEX = -1;
// The value of each byte read as a hexadecimal digit, NOT_HEX for any other.
inline constexpr std::array<std::int8_t, 256> HEX_VALUE = [] {
    std::array<std::int8_t, 256> t{};
    t.fill(NOT_HEX);
    for (int c = '0'; c <= '9'; ++c)
        t[c] = static_cast<std::int8_t>(c - '0');
    for (int c = 'a'; c <= 'f'; ++c)
        t[c] = static_cast<std::int8_t>(c - 'a' + 10);
    for (int c = 'A'; c <= 'F'; ++c)
        t[c] = static_cast<std::int8_t>(c - 'A' + 10);
    return t;
}();

// Data records carry 32-bit addresses; one that runs past them wraps.
inline constexpr std::int64_t RECORD_ADDRESS_END = std::int64_t(1) << 32;

// The image the data records of a file fill. Two records may give a byte the
// same value again, never a different one: the file would not say which is
// meant. The first such byte is kept, to name the records.
class RecordImage {
public:
    RecordImage(std::size_t size, std::uint8_t fill) : data_(size, fill), written_(size, 0) {}

    // at + length lies inside the image.
    bool put(std::size_t at, const std::uint8_t *bytes, std::size_t length)
    {
        if (length == 0)
            return true;
        const std::uint8_t *mark = written_.data() + at;
        if (std::memchr(mark, 1, length)) {
            for (std::size_t i = 0; i < length; ++i)
                if (mark[i] && data_[at + i] != bytes[i]) {
                    conflict_ = std::int64_t(at + i);
                    return false;
                }
        }
        std::memcpy(data_.data() + at, bytes, length);
        std::memset(written_.data() + at, 1, length);
        return true;
    }
    // Offset of the first byte two records disagree on, -1 while none.
    std::int64_t conflict() const { return conflict_; }
    std::vector<std::uint8_t> take() { return std::move(data_); }

private:
    std::vector<std::uint8_t> data_;
    std::vector<std::uint8_t> written_;
    std::int64_t conflict_ = -1;
};
