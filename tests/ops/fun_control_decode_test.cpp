/*
 * Checks the pure decoding functions for the INFO area's factory test block, the chip info byte
 * and the flash mode, with no programmer involved. A helper builds a 0xFF-filled image with two
 * checksummed halves, and the tests cut reads out of it or flip single bits.
 */
#include "chip/fun_control_decode.h"

#include <gtest/gtest.h>

#include <numeric>

namespace {

// An INFO area image with a valid factory test block.
Bytes infoArea()
{
    Bytes info(CHIP_INFO_AREA_SIZE, 0xFF);
    // The two fills give neighbouring bytes different values, so a field decoded from the wrong
    // offset would not match.
    for (std::size_t a = 30; a <= 122; ++a)
        info[a] = static_cast<std::uint8_t>(a * 7);
    for (std::size_t a = 128; a <= 254; ++a)
        info[a] = static_cast<std::uint8_t>(a * 3 + 1);
    info[117] = 0x21;
    info[118] = 0x05;
    info[119] = 0x06;
    // Each checksum is the low byte of the sum of its half, bytes 30 to 122 and 128 to 254. It has
    // to be computed after the fixed bytes at 117 to 119 are written, or the first half would not
    // verify.
    info[123] = static_cast<std::uint8_t>(std::accumulate(info.begin() + 30, info.begin() + 123, 0u));
    info[255] = static_cast<std::uint8_t>(std::accumulate(info.begin() + 128, info.begin() + 255, 0u));
    return info;
}

Bytes readAt(const Bytes &info, std::uint32_t address, std::uint32_t size)
{
    return Bytes(info.begin() + address, info.begin() + address + size);
}

TEST(FactoryTestBlock, DecodesFieldsOfAValidBlock)
{
    const Bytes info = infoArea();
    // The second argument is the INFO address of the buffer's first byte, so the UID at address
    // 108 sits at index 92 here.
    const auto block = decodeFactoryTestBlock(readAt(info, 16, 240), 16);
    ASSERT_TRUE(block);
    EXPECT_TRUE(block->cp_ok);
    EXPECT_TRUE(block->ft_ok);
    EXPECT_EQ(block->uid, readAt(info, 108, 9));
    EXPECT_EQ(block->mac, readAt(info, 128, 6));
    EXPECT_EQ(block->chip_info, 0x21);
    EXPECT_EQ(block->cp_version, 0x05);
    EXPECT_EQ(block->ft_version, 0x06);
}

TEST(FactoryTestBlock, EachChecksumCoversItsOwnHalf)
{
    Bytes cp_broken = infoArea();
    cp_broken[40] ^= 1;
    Bytes ft_broken = infoArea();
    ft_broken[200] ^= 1;
    const auto cp = decodeFactoryTestBlock(cp_broken, 0);
    const auto ft = decodeFactoryTestBlock(ft_broken, 0);
    ASSERT_TRUE(cp && ft);
    EXPECT_FALSE(cp->cp_ok);
    EXPECT_TRUE(cp->ft_ok);
    EXPECT_TRUE(ft->cp_ok);
    EXPECT_FALSE(ft->ft_ok);
}

TEST(FactoryTestBlock, OnlyAReadCoveringBytes30To255Decodes)
{
    const Bytes info = infoArea();
    // 30 + 226 = 256, so this read ends exactly on byte 255. The next one misses byte 30, and 16 +
    // 239 = 255 stops one byte short.
    EXPECT_TRUE(decodeFactoryTestBlock(readAt(info, 30, 226), 30));
    EXPECT_FALSE(decodeFactoryTestBlock(readAt(info, 31, 225), 31));
    EXPECT_FALSE(decodeFactoryTestBlock(readAt(info, 16, 239), 16));
    EXPECT_FALSE(decodeFactoryTestBlock(readAt(info, 256, 32), 256));
}

TEST(ChipInfoText, MpVersionAndPackage)
{
    // The top three bits pick the letter and the low bits the package: 0xE4 is 111 00100, so H and
    // package 4. Index 7 in 0x07 has no package name and gives an empty string.
    const struct {
        std::uint8_t chip_info;
        const char *mp;
        const char *package;
    } cases[] = {
        {0x21, "MPB", "QFN32"}, {0x07, "MPA", ""},     {0x00, "MPA", "QFN40"},
        {0xE4, "MPH", "QFN20"}, {0x42, "MPC", "MSOP10"}, {0x63, "MPD", "SSOP24"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(chipMpText(c.chip_info), QString::fromLatin1(c.mp)) << int(c.chip_info);
        EXPECT_EQ(chipPackageText(c.chip_info), QString::fromLatin1(c.package)) << int(c.chip_info);
    }
}

TEST(ChipInfoText, FlashModes)
{
    const auto mode1 = chipFlashMode(1);
    ASSERT_TRUE(mode1);
    EXPECT_EQ(mode1->chip, QStringLiteral("VKR38xx 512K"));
    // The program area is the flash size less 0x1000: 512 KB is 0x80000, which leaves 0x7F000.
    EXPECT_EQ(mode1->program, 0x7F000u);
    EXPECT_EQ(chipFlashMode(0)->program, 0x3F000u);
    EXPECT_EQ(chipFlashMode(2)->program, 0xFF000u);
    EXPECT_FALSE(chipFlashMode(3));
}

}  // namespace
