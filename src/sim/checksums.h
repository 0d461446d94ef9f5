#pragma once

#include "fun/bytes.h"

#include <cstdint>

// The programmer's own checksum arithmetic. It is kept apart from the host's
// so that a host-side checksum fault shows up as a refused transfer.
namespace sim {

// Tunnel transfer sum: every byte counts its value, a zero byte counts 1.
std::uint32_t transferSum(const std::uint8_t *data, std::size_t size);
inline std::uint32_t transferSum(const Bytes &data) { return transferSum(data.data(), data.size()); }

// Program sum: every byte counts its value, a zero byte counts 256.
std::uint32_t programSum(const Bytes &data);

// Application image sum: plain byte sum, low 24 bits.
std::uint32_t applicationSum(const Bytes &data);

// IEEE 802.3 CRC-32 of the whole buffer.
std::uint32_t crc32Of(const std::uint8_t *data, std::size_t size);
inline std::uint32_t crc32Of(const Bytes &data) { return crc32Of(data.data(), data.size()); }

// Little-endian field helpers.
std::uint32_t readLe(const std::uint8_t *p, int bytes);
void appendLe(Bytes &out, std::uint32_t value, int bytes);

} // namespace sim
