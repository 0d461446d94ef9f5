#pragma once

#include <cstddef>
#include <cstdint>

namespace sim {

// How long the programmer's own work takes at device scale, in milliseconds:
// a full-speed programmer with a serial-flash project store, programming the
// chip's flash. The programmer multiplies these by its time scale.
namespace device_time {

inline constexpr std::size_t SECTOR_SIZE = 4096;  // erase unit of the store and the chip
inline constexpr double STORE_SECTOR_ERASE_MS = 20.0;
inline constexpr double STORE_WRITE_BYTES_PER_MS = 512.0;
inline constexpr double CHIP_SECTOR_ERASE_MS = 5.0;
inline constexpr double CHIP_FULL_ERASE_MS = 60.0;
inline constexpr double CHIP_WRITE_BYTES_PER_MS = 64.0;  // 64 KB/s
inline constexpr double APP_AREA_ERASE_MS = 400.0;       // the programmer's application area
inline constexpr double APP_WRITE_BYTES_PER_MS = 200.0;
// A restart into the other mode leaves the bus for this long before the new
// ids enumerate.
inline constexpr double REENUMERATION_MS = 1500.0;

// Sectors that hold the first `bytes` bytes.
inline std::size_t sectorsOf(std::uint64_t bytes)
{
    return static_cast<std::size_t>((bytes + SECTOR_SIZE - 1) / SECTOR_SIZE);
}

inline double storeErase(std::uint64_t bytes)
{
    return static_cast<double>(sectorsOf(bytes)) * STORE_SECTOR_ERASE_MS;
}
inline double storeWrite(std::uint64_t bytes) { return static_cast<double>(bytes) / STORE_WRITE_BYTES_PER_MS; }
inline double chipWrite(std::uint64_t bytes) { return static_cast<double>(bytes) / CHIP_WRITE_BYTES_PER_MS; }
inline double appWrite(std::uint64_t bytes) { return static_cast<double>(bytes) / APP_WRITE_BYTES_PER_MS; }

} // namespace device_time

} // namespace sim
