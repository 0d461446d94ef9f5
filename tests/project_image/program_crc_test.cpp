/*
 * Checks the two checksums of ProgramCrc: a 32-bit byte sum in which a zero byte counts as 256,
 * and the standard CRC-32. The sum is compared with fixed values and with a plain loop at chosen
 * lengths. The CRC is compared with known values and with zlib, both in one call and split into
 * head, middle and end steps that hand the raw register from one call to the next.
 */
#include "project/program_crc.h"

#include "image_files.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <numeric>

namespace {

// Takes the characters up to the terminating zero, which is not included.
Bytes text(const char *s)
{
    return Bytes(s, s + std::char_traits<char>::length(s));
}

Bytes ramp(std::size_t n)
{
    // Values run from 0 to 255 and then start again.
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = static_cast<std::uint8_t>(i);
    return b;
}

} // namespace

// The sum of a block of zeros thus grows with its length: 0x1000 zeros give 0x100000. Only empty
// data sums to 0 without wrapping.
TEST(ProgramCrc, ChecksumCountsZeroAs256)
{
    const struct { Bytes data; std::uint32_t sum; } cases[] = {
        {text("abc"), 0x126},
        {bytesOf({0x00, 0x01, 0xFF}), 0x200},
        {{}, 0},
        {repeated(0x1000, 0x00), 0x100000},
        {repeated(0x1000, 0xFF), 0xFF000},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ProgramCrc::calcProgramCrc(c.data), c.sum) << c.data.size();
}

TEST(ProgramCrc, ChecksumMatchesAPlainSumAtEveryLength)
{
    // Lengths around the 16-byte word and the 255-word fold of the fast path.
    Bytes data(255 * 16 * 2 + 40);
    // A fixed seed gives the same bytes on every run. The byte is forced to 0 when the top three
    // bits of x are 0, about one time in eight, so that the special value is mixed in everywhere.
    std::uint32_t x = 7;
    for (auto &b : data) {
        x = x * 1664525 + 1013904223;
        b = (x >> 29) == 0 ? 0 : static_cast<std::uint8_t>(x >> 24);
    }
    // Starting 3 bytes in tries a start that is off a 16-byte boundary. The longest run ends at 3
    // + 8193 = 8196, inside the 8200 bytes allocated.
    for (std::size_t n : {0, 1, 15, 16, 17, 255 * 16 - 1, 255 * 16, 255 * 16 + 1, 255 * 16 * 2 + 33}) {
        std::uint32_t plain = 0;
        for (std::size_t i = 0; i < n; ++i)
            plain += data[i + 3] == 0 ? 256 : data[i + 3];
        EXPECT_EQ(ProgramCrc::calcProgramCrc(data.data() + 3, n), plain) << n;
    }
}

TEST(ProgramCrc, ChecksumWrapsAt32Bits)
{
    // 2^24 zero bytes count 2^32: the sum wraps to 0, one more byte shows it.
    Bytes data(std::size_t(1) << 24, 0);
    data.push_back(7);
    EXPECT_EQ(ProgramCrc::calcProgramCrc(data), 7u);
}

TEST(ProgramCrc, NormalIsStandardCrc32)
{
    EXPECT_EQ(ProgramCrc::calcProgramCrc32(text("123456789")), 0xCBF43926u);
    // zlib.crc32(bytes(range(256)) * 16)
    EXPECT_EQ(ProgramCrc::calcProgramCrc32(ramp(4096)), 0xA2912082u);
    EXPECT_EQ(ProgramCrc::calcProgramCrc32(Bytes()), 0u);
    // in_crc is ignored and larger step values mean NORMAL.
    EXPECT_EQ(ProgramCrc::calcProgramCrc32(text("123456789"), 0x1234, 7), 0xCBF43926u);
}

TEST(ProgramCrc, StepsAddUpToWholeBufferCrc)
{
    const Bytes data = ramp(10000);
    const auto whole = static_cast<std::uint32_t>(::crc32(0, data.data(), static_cast<uInt>(data.size())));
    // Pieces of every shape: empty head, empty middle, one-byte end.
    const std::vector<std::vector<std::size_t>> splits = {
        {1, 9998, 1}, {0, 5000, 0, 5000}, {4096, 4096, 1808}, {9999, 1}, {10000, 0},
    };
    for (const auto &split : splits) {
        // Guards the table: a split that did not add up to 10000 would stop short or read past the
        // buffer.
        ASSERT_EQ(std::accumulate(split.begin(), split.end(), std::size_t(0)), data.size());
        std::size_t at = 0;
        std::uint32_t crc = 0;
        for (std::size_t i = 0; i < split.size(); ++i) {
            // A split needs at least two pieces. With one, i == 0 would pick HEAD, and the final
            // inversion done by END would be missing.
            const int step = i == 0 ? CRC32_STEP_HEAD : i + 1 == split.size() ? CRC32_STEP_END : CRC32_STEP_MID;
            // The result of one step is the input of the next, so the pieces must be passed in
            // order and none left out, though a piece may be empty.
            crc = ProgramCrc::calcProgramCrc32(data.data() + at, split[i], crc, step);
            at += split[i];
        }
        EXPECT_EQ(crc, whole) << split.size() << " pieces, first " << split[0];
    }
}

TEST(ProgramCrc, StepsKeepRawRegister)
{
    // HEAD leaves the register uninverted; an empty MID passes it through.
    const std::uint32_t head = ProgramCrc::calcProgramCrc32(text("123456789"), 0, CRC32_STEP_HEAD);
    EXPECT_EQ(head, ~0xCBF43926u);
    EXPECT_EQ(ProgramCrc::calcProgramCrc32(Bytes(), head, CRC32_STEP_MID), head);
    EXPECT_EQ(ProgramCrc::calcProgramCrc32(Bytes(), head, CRC32_STEP_END), 0xCBF43926u);
    // An empty head returns the initial register with all bits set.
    EXPECT_EQ(ProgramCrc::calcProgramCrc32(Bytes(), 0, CRC32_STEP_HEAD), 0xFFFFFFFFu);
}
