/*
 * Compares the HTML summary of a chip with literal text. Each test puts a ChipDescription into a
 * Vkr386x through setChip and reads getChipImageStr, covering the built-in models, fields left
 * out, fractional sizes and a chip without a name.
 */
#include "vkr386x/chip_type.h"

#include <gtest/gtest.h>

namespace {

// Only name and flash vary, since the built-in models share the rest. Sizes are bytes divided by
// 1024: 0xC000 is 49152, or 48KB, and 128 bytes of eFuse are 0.125KB.
QString expectedImage(const QString &name, const QString &flash)
{
    return "<b><font color=#0000FF size=4>" + name + "</font></b><br>"
           "------------------------------------------------------<br>"
           "<font color=#FF6400 size=3>RAM size: </font><font color=black size=3>0xC000 - 48KB</font><br>"
           "<font color=#6464FF size=3>Flash: </font><font color=black size=3>" + flash + "</font><br>"
           "<font color=#C86464 size=3>INFO: </font><font color=black size=3>0x000000 - 0x000FFF (4KB)</font><br>"
           "<font color=#640064 size=3>Sector: </font><font color=black size=3>0x1000 (4096) Bytes</font><br>"
           "<font color=#FF0064 size=3>eFuse: </font><font color=black size=3>0x000000 - 0x00007F (0.125KB)</font><br>";
}

TEST(ChipImage, EveryBuiltInModel)
{
    const struct {
        int index;
        const char *name;
        const char *flash;
    } cases[] = {
        {0, "VKR386x/VKR381x 256K", "0x000000 - 0x03EFFF (252KB)"},
        {1, "VKR386x/VKR381x 512K", "0x000000 - 0x07EFFF (508KB)"},
        {2, "VKR386x/VKR381x 1M", "0x000000 - 0x0FEFFF (1020KB)"},
    };
    // The count must match first, so a model added to the catalogue needs a row here and the
    // indexes stay in range.
    ASSERT_EQ(vkr386x_types().size(), std::size(cases));
    for (const auto &c : cases) {
        Vkr386x chip;
        ASSERT_TRUE(chip.setChip(vkr386x_types()[c.index], true)) << c.name;
        EXPECT_EQ(chip.getChipImageStr(), expectedImage(c.name, c.flash)) << c.name;
    }
}

TEST(ChipImage, SkipsMissingAndZeroFields)
{
    ChipDescription d;
    d.name = "X";
    d.ram = 0;
    d.flash = MemRange{};
    // A range is size, first address, last address: 0x10 + 0x1800 - 1 = 0x180F, and 0x1800 bytes
    // are 6KB.
    d.info = MemRange{0x1800, 0x10, 0x180F};
    d.sector = 0x200;
    Vkr386x chip;
    chip.setChip(d);
    EXPECT_EQ(chip.getChipImageStr(),
              "<b><font color=#0000FF size=4>X</font></b><br>"
              "------------------------------------------------------<br>"
              "<font color=#C86464 size=3>INFO: </font><font color=black size=3>0x000010 - 0x00180F (6KB)</font><br>"
              "<font color=#640064 size=3>Sector: </font><font color=black size=3>0x200 (512) Bytes</font><br>");
}

TEST(ChipImage, OddRamSizeKeepsSignificantDecimals)
{
    ChipDescription d;
    d.name = "Y";
    d.ram = 0x2A00; // 10.5 KiB
    Vkr386x chip;
    chip.setChip(d);
    // Only name and RAM are set, so the RAM line comes last.
    EXPECT_TRUE(chip.getChipImageStr().endsWith(
        "<font color=#FF6400 size=3>RAM size: </font><font color=black size=3>0x2A00 - 10.5KB</font><br>"));
}

// Without a name there is no image at all, even when the other fields are filled.
TEST(ChipImage, EmptyWithoutName)
{
    Vkr386x chip;
    EXPECT_EQ(chip.getChipImageStr(), "");
    ChipDescription d = vkr386x_types()[0];
    d.name.reset();
    chip.setChip(d);
    EXPECT_EQ(chip.getChipImageStr(), "");
    d.name = "";
    chip.setChip(d);
    EXPECT_EQ(chip.getChipImageStr(), "");
}

} // namespace
