/*
 * Checks the triad option, a mask of nine slots with two switches, select and enable. The tests
 * cover the limits of the mask, what is sent for it, and the way through bytes or a dictionary and
 * back.
 */
#include "project/triad.h"

#include <gtest/gtest.h>

namespace {

TEST(Triad, MaskKeepsNineSlots)
{
    Triad triad;
    // Ten bits go in and bit 9 is dropped. Clearing slot 4 later takes 0x10 away and leaves 0x1EF.
    triad.setSel(0x3FF);
    EXPECT_EQ(triad.getSel(), 0x1FF);
    EXPECT_FALSE(triad.setIndexSel(9, true));
    EXPECT_FALSE(triad.setIndexSel(-1, true));
    EXPECT_EQ(triad.getSel(), 0x1FF);
    EXPECT_FALSE(triad.getIndexSel(9));
    EXPECT_TRUE(triad.setIndexSel(4, false));
    EXPECT_EQ(triad.getSel(), 0x1EF);
    triad.setSel(0);
    EXPECT_FALSE(triad.isSel());
}

TEST(Triad, SelectionIsSentOnlyWhileTheOptionIsOn)
{
    Triad triad;
    ASSERT_TRUE(triad.setIndexSel(0, true));
    ASSERT_TRUE(triad.setIndexSel(8, true));
    triad.setSelect(true);
    EXPECT_EQ(triad.getTriadSel(), (Bytes{0, 0}));
    triad.setEnable(true);
    EXPECT_EQ(triad.getTriadSel(), (Bytes{0x01, 0x01}));

    triad.setEnable(false);
    // The areas follow the mask alone, even with the option off. Slot 8 starts at 0x0C01 + 8 * 26
    // = 0x0CD1.
    const std::vector<Triad::Area> expected{{0x0C01, 26}, {0x0CD1, 26}};
    EXPECT_EQ(triad.getTriadSelArea(), expected);
}

TEST(Triad, ByteBlockAndDictionaryRoundTrip)
{
    Triad triad;
    triad.setSelect(true);
    EXPECT_EQ(triad.getTriadBytes().size(), 2u);
    triad.setEnable(true);
    triad.setSel(0x105);
    const Bytes block = triad.getTriadBytes();
    // Two switch bytes, then the mask with its low byte first; while off, the mask is left out.
    EXPECT_EQ(block, (Bytes{1, 1, 0x05, 0x01}));

    Triad read;
    const BlockRead result = read.setBytesTriad(block);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.used, 4u);
    EXPECT_EQ(read, triad);
    EXPECT_TRUE(read.setBytesTriad({1, 1, 0xFF, 0xFF}).ok);
    EXPECT_EQ(read.getSel(), 0x1FF);
    for (const Bytes &cut : {Bytes{}, Bytes{1}, Bytes{1, 1, 5}})
        EXPECT_FALSE(read.setBytesTriad(cut).ok);

    Triad fromDict;
    EXPECT_TRUE(fromDict.setDictToTriad(triad.getTriadDict()));
    EXPECT_EQ(fromDict, triad);
    EXPECT_TRUE(fromDict.setDictToTriad({{"select", 1}, {"sel", "7"}}));
    EXPECT_EQ(fromDict, triad);
    EXPECT_FALSE(fromDict.setDictToTriad("text"));
}

} // namespace
