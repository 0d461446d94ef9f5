/*
 * Models NOR flash over a sparse map of sectors, where a missing sector reads as erased and
 * erasing one drops its entry.
 */
#include "ext_flash.h"

namespace sim {

bool ExtFlash::write(std::uint32_t address, const Bytes &data)
{
    // The whole range is checked before the first byte, so a rejected write changes nothing.
    if (!inside(address, data.size()))
        return false;
    for (std::size_t i = 0; i < data.size(); ++i) {
        const std::uint32_t at = address + static_cast<std::uint32_t>(i);
        Bytes &sector = sectors_[at / SECTOR];
        // A sector's first write creates it fully erased.
        if (sector.empty())
            sector.assign(SECTOR, 0xFF);
        // Writing 0x3C over 0xF0 leaves 0x30; set bits come back through erase.
        sector[at % SECTOR] &= data[i];
    }
    return true;
}

std::optional<Bytes> ExtFlash::read(std::uint32_t address, std::uint32_t length) const
{
    if (!inside(address, length))
        return std::nullopt;
    Bytes out(length, 0xFF);
    for (std::uint32_t i = 0; i < length; ++i) {
        const std::uint32_t at = address + i;
        const auto it = sectors_.find(at / SECTOR);
        if (it != sectors_.end())
            out[i] = it->second[at % SECTOR];
    }
    return out;
}

bool ExtFlash::erase(std::uint32_t address, std::uint32_t size)
{
    if (size == 0 || !inside(address, size))
        return false;
    // Address 4000 with size 200 ends at byte 4199, so sectors 0 and 1 both go.
    for (std::uint32_t s = address / SECTOR; s <= (address + size - 1) / SECTOR; ++s)
        sectors_.erase(s);
    return true;
}

} // namespace sim
