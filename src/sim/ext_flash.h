#pragma once

#include "fun/bytes.h"

#include <cstdint>
#include <optional>
#include <unordered_map>

namespace sim {

// The programmer's 16 MiB NOR flash: erased bytes read 0xFF, a write can only
// clear bits, and an erase works on whole 4 KiB sectors. Sectors that were
// never written take no memory.
class ExtFlash {
public:
    static constexpr std::uint32_t SIZE = 16u * 1024u * 1024u;
    static constexpr std::uint32_t SECTOR = 4096;

    bool write(std::uint32_t address, const Bytes &data);
    std::optional<Bytes> read(std::uint32_t address, std::uint32_t length) const;
    // Erases every sector touched by [address, address + size).
    bool erase(std::uint32_t address, std::uint32_t size);
    void eraseAll() { sectors_.clear(); }

private:
    static bool inside(std::uint32_t address, std::uint64_t length)
    {
        return address + length <= SIZE;
    }

    std::unordered_map<std::uint32_t, Bytes> sectors_;
};

} // namespace sim
