/*
 * Covers the chip holder Vkr386x and the catalogue ChipType that selects from a list of models.
 * Most ChipType tests start from loadedCatalogue, then select or look up a model and check the
 * return value together with the current chip, as a failed call can still change the selection.
 */
#include "vkr386x/chip_type.h"

#include <gtest/gtest.h>

namespace {

const QString kName256 = "VKR386x/VKR381x 256K";
const QString kName512 = "VKR386x/VKR381x 512K";
const QString kName1M = "VKR386x/VKR381x 1M";

// Uses EXPECT_TRUE because GoogleTest's ASSERT macros return without a value and so cannot stand
// in a function that returns one.
ChipType loadedCatalogue()
{
    ChipType type;
    EXPECT_TRUE(type.load(vkr386x_types()));
    return type;
}

TEST(Vkr386x, CheckChipNeedsEveryFieldAndTriples)
{
    const ChipDescription good = vkr386x_types()[1];
    const struct {
        const char *what;
        void (*damage)(ChipDescription &);
    } cases[] = {
        {"name", [](ChipDescription &d) { d.name.reset(); }},
        {"ram", [](ChipDescription &d) { d.ram.reset(); }},
        {"flash missing", [](ChipDescription &d) { d.flash.reset(); }},
        {"flash short", [](ChipDescription &d) { d.flash = MemRange{1, 0}; }},
        {"info long", [](ChipDescription &d) { d.info = MemRange{1, 0, 0, 0}; }},
        {"sector", [](ChipDescription &d) { d.sector.reset(); }},
        {"efuse short", [](ChipDescription &d) { d.efuse = MemRange{128}; }},
        {"endian", [](ChipDescription &d) { d.endian.reset(); }},
    };
    Vkr386x chip;
    EXPECT_TRUE(chip.setChip(good, true));
    for (const auto &c : cases) {
        // Each case damages a new copy, so exactly one field is wrong at a time. A range must have
        // exactly three numbers; the cases try none, one, two and four.
        ChipDescription bad = good;
        c.damage(bad);
        EXPECT_FALSE(chip.setChip(bad, true)) << c.what;
        EXPECT_TRUE(chip.setChip(bad)) << c.what; // unchecked hold always succeeds
        EXPECT_EQ(chip.getChip(), bad) << c.what;
    }
    EXPECT_FALSE(chip.setChip(std::nullopt, true));
}

TEST(Vkr386x, FieldsOfHeldChipOrNone)
{
    Vkr386x chip;
    EXPECT_FALSE(chip.getName());
    EXPECT_FALSE(chip.getFlash());
    EXPECT_FALSE(chip.getSector());
    chip.setChip(vkr386x_types()[2]);
    EXPECT_EQ(chip.getName(), kName1M);
    EXPECT_EQ(chip.getRam(), 49152u);
    // The size is 1020 * 1024 = 1044480, so the last address is 1044479.
    EXPECT_EQ(chip.getFlash(), (MemRange{1044480, 0, 1044479}));
    EXPECT_EQ(chip.getInfo(), (MemRange{4096, 0, 4095}));
    EXPECT_EQ(chip.getSector(), 4096u);
    EXPECT_EQ(chip.getEfuse(), (MemRange{128, 0, 127}));
    EXPECT_EQ(chip.getEndian(), "little");
}

TEST(ChipType, LoadMakesFirstModelCurrent)
{
    ChipType type = loadedCatalogue();
    EXPECT_EQ(type.getChipNames(), QStringList({kName256, kName512, kName1M}));
    ASSERT_TRUE(type.getCurrentChip());
    EXPECT_EQ(type.getCurrentChip()->name, kName256);
    EXPECT_EQ(type.getNameOfIndex(), 0);
}

// The two failures differ: an empty list leaves the loaded catalogue alone, while one bad entry,
// here the second, clears it whole.
TEST(ChipType, LoadRejectsEmptyOrInvalidCatalogue)
{
    ChipType type = loadedCatalogue();
    EXPECT_FALSE(type.load({}));
    EXPECT_EQ(type.getChipNames().size(), 3); // an empty list changes nothing

    std::vector<ChipDescription> chips = vkr386x_types();
    chips[1].flash = MemRange{520192, 0};
    EXPECT_FALSE(type.load(chips));
    EXPECT_FALSE(type.getCurrentChip());
    EXPECT_TRUE(type.getChipNames().isEmpty());
    EXPECT_FALSE(type.getNameOfChip(kName256));
    EXPECT_FALSE(type.getIndexOfChip(0));
    EXPECT_FALSE(type.setNameOfChip(kName256));
    EXPECT_FALSE(type.getCurrentChip());
    // Index 0 is also the answer when nothing is loaded, so only getCurrentChip tells this from a
    // selected first model.
    EXPECT_EQ(type.getNameOfIndex(), 0);
}

TEST(ChipType, SelectByName)
{
    ChipType type = loadedCatalogue();
    const struct {
        QString name;
        bool found;
        int index;
    } cases[] = {
        {kName512, true, 1},
        {kName1M, true, 2},
        {"VKR38xx 512K", false, 0},
        {"", false, 0},
        {"vkr386x/vkr381x 1m", false, 0},
    };
    for (const auto &c : cases) {
        // Starting from index 2 makes the fallback visible: a name that does not match exactly,
        // including case, returns false and moves the selection to index 0.
        type.setNameOfChip(kName1M);
        EXPECT_EQ(type.setNameOfChip(c.name), c.found) << c.name.toStdString();
        EXPECT_EQ(type.getNameOfIndex(), c.index) << c.name.toStdString();
        EXPECT_EQ(type.chip_ctrl.getName(), type.getChipNames()[c.index]);
    }
}

// Lookups report a miss as an empty result. With three models the valid indexes are 0 to 2, so
// both 3 and -1 miss.
TEST(ChipType, Lookups)
{
    ChipType type = loadedCatalogue();
    EXPECT_EQ(type.getNameOfChip(kName512), vkr386x_types()[1]);
    EXPECT_FALSE(type.getNameOfChip(""));
    EXPECT_FALSE(type.getNameOfChip("VKR386x"));
    EXPECT_EQ(type.getIndexOfChip(2), vkr386x_types()[2]);
    EXPECT_FALSE(type.getIndexOfChip(3));
    EXPECT_FALSE(type.getIndexOfChip(-1));
    EXPECT_FALSE(ChipType().getNameOfChip(kName256));
}

} // namespace
