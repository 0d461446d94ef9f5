#pragma once

#include "fun/bytes.h"

#include <cstddef>
#include <cstdint>

// Steps of a CRC-32 fed in pieces: HEAD for the first piece, MID for the
// pieces between, END for the last; NORMAL for a whole buffer at once.
inline constexpr int CRC32_STEP_HEAD = 0;
inline constexpr int CRC32_STEP_MID = 1;
inline constexpr int CRC32_STEP_END = 2;
inline constexpr int CRC32_NORMAL = 3;

// The two checksums the programmer verifies a program download with.
class ProgramCrc {
public:
    // Sum of the bytes, a zero byte counting as 256, modulo 2^32.
    static std::uint32_t calcProgramCrc(const Bytes &data);
    static std::uint32_t calcProgramCrc(const std::uint8_t *data, std::size_t size);

    // Reflected CRC-32 (0xEDB88320). HEAD starts from 0xFFFFFFFF and MID/END
    // from in_crc; END and NORMAL (3 or above) end with an XOR of 0xFFFFFFFF.
    static std::uint32_t calcProgramCrc32(const Bytes &data, std::uint32_t in_crc = 0,
                                          int step = CRC32_NORMAL);
    static std::uint32_t calcProgramCrc32(const std::uint8_t *data, std::size_t size,
                                          std::uint32_t in_crc = 0, int step = CRC32_NORMAL);
};
