#include "project/program_crc.h"

#include <zlib.h>

std::uint32_t ProgramCrc::calcProgramCrc(const Bytes &data)
{
    return calcProgramCrc(data.data(), data.size());
}

std::uint32_t ProgramCrc::calcProgramCrc(const std::uint8_t *data, std::size_t size)
{
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < size; ++i)
        sum += data[i] == 0 ? 256u : data[i];
    return sum;
}

std::uint32_t ProgramCrc::calcProgramCrc32(const Bytes &data, std::uint32_t in_crc, int step)
{
    return calcProgramCrc32(data.data(), data.size(), in_crc, step);
}

std::uint32_t ProgramCrc::calcProgramCrc32(const std::uint8_t *data, std::size_t size,
                                           std::uint32_t in_crc, int step)
{
    // zlib inverts the register on entry and on exit; the steps without a
    // start or final inversion undo the matching half.
    const std::uint32_t all = 0xFFFFFFFFu;
    // zlib answers a null buffer with its initial value, not with start.
    static const std::uint8_t none = 0;
    const std::uint8_t *buf = size ? data : &none;
    const auto zcrc = [&](std::uint32_t start) {
        return static_cast<std::uint32_t>(crc32_z(start, buf, size));
    };
    switch (step) {
    case CRC32_STEP_HEAD:
        return zcrc(0) ^ all;
    case CRC32_STEP_MID:
        return zcrc(in_crc ^ all) ^ all;
    case CRC32_STEP_END:
        return zcrc(in_crc ^ all);
    default:
        return zcrc(0);
    }
}
