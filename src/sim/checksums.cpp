/*
 * Computes the sums and the CRC-32 used by the simulated programmer, and reads and writes
 * little-endian fields.
 */
#include "checksums.h"

#include <zlib.h>

namespace sim {

std::uint32_t transferSum(const std::uint8_t *data, std::size_t size)
{
    std::uint32_t sum = 0;
    // The bytes 0, 5, 0 sum to 7 here and to 517 in programSum.
    for (std::size_t i = 0; i < size; ++i)
        sum += data[i] == 0 ? 1u : data[i];
    return sum;
}

std::uint32_t programSum(const Bytes &data)
{
    std::uint32_t sum = 0;
    for (std::uint8_t b : data)
        sum += b == 0 ? 256u : b;
    return sum;
}

std::uint32_t applicationSum(const Bytes &data)
{
    std::uint32_t sum = 0;
    for (std::uint8_t b : data)
        sum += b;
    return sum & 0xFFFFFFu;
}

std::uint32_t crc32Of(const std::uint8_t *data, std::size_t size)
{
    // The first call returns zlib's start value; passing crc on makes the pieces equal one pass.
    uLong crc = crc32(0L, Z_NULL, 0);
    // zlib takes at most uInt bytes per call.
    while (size > 0) {
        const uInt piece = size > 0x40000000u ? 0x40000000u : static_cast<uInt>(size);
        crc = crc32(crc, data, piece);
        data += piece;
        size -= piece;
    }
    return static_cast<std::uint32_t>(crc);
}

std::uint32_t readLe(const std::uint8_t *p, int bytes)
{
    std::uint32_t value = 0;
    // Starts at the highest byte: 10 27 00 gives 0x2710. More than four bytes would lose the upper
    // ones.
    for (int i = bytes - 1; i >= 0; --i)
        value = (value << 8) | p[i];
    return value;
}

void appendLe(Bytes &out, std::uint32_t value, int bytes)
{
    // bytes must not exceed 4, the width of value.
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

} // namespace sim
