#pragma once

#include "fun/bytes.h"
#include "fun/crc32_step.h"

#include <cstddef>
#include <cstdint>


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
