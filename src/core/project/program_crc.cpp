#include "project/program_crc.h"

#include <zlib.h>

#include <algorithm>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

std::uint32_t ProgramCrc::calcProgramCrc(const Bytes &data)
{
    return calcProgramCrc(data.data(), data.size());
}

std::uint32_t ProgramCrc::calcProgramCrc(const std::uint8_t *data, std::size_t size)
{
    // The plain byte sum plus 256 for every zero byte.
    std::uint64_t sum = 0;
    std::uint64_t zeros = 0;
    std::size_t i = 0;
#ifdef __SSE2__
    const __m128i none = _mm_setzero_si128();
    while (size - i >= 16) {
        // Zero counts grow in byte lanes, so fold them at most every 255 loads.
        const std::size_t loads = std::min<std::size_t>((size - i) / 16, 255);
        __m128i sums = none;
        __m128i zero_lanes = none;
        for (std::size_t k = 0; k < loads; ++k, i += 16) {
            const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + i));
            sums = _mm_add_epi64(sums, _mm_sad_epu8(w, none));
            zero_lanes = _mm_sub_epi8(zero_lanes, _mm_cmpeq_epi8(w, none));
        }
        const __m128i zero_sums = _mm_sad_epu8(zero_lanes, none);
        sum += static_cast<std::uint64_t>(_mm_cvtsi128_si64(sums))
               + static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
        zeros += static_cast<std::uint64_t>(_mm_cvtsi128_si64(zero_sums))
                 + static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(zero_sums, zero_sums)));
    }
#endif
    for (; i < size; ++i) {
        sum += data[i];
        zeros += data[i] == 0;
    }
    return static_cast<std::uint32_t>(sum + zeros * 256);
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
