/*
 * Checks the option that writes a small field of up to 32 bytes to flash or to the info area, and
 * counts it up between chips. A field must lie inside the range of its area: setters refuse a
 * value that does not fit and keep the old one, the check functions propose the nearest that does,
 * and a new range or area moves or cuts the field. The order of calls therefore matters, since
 * each setter is judged against the state left by those before it. The rest covers the info block,
 * the byte block and the dictionary, with their round trips and bad input.
 */
#include "project/mac.h"
#include "project/mac_info.h"

#include <gtest/gtest.h>

namespace {

// A range is a start and a length. This one is wider than the default info range, which leaves
// room to test addresses up to 4095.
Mac infoMac(Mac::Range info = {0, 4096})
{
    Mac mac;
    EXPECT_TRUE(mac.setInfoRange(info));
    return mac;
}

TEST(Mac, FieldMustFitTheRangeOfItsArea)
{
    Mac mac = infoMac();
    EXPECT_TRUE(mac.setAddr(4090));
    // 4090 + 6 is 4096, exactly the end of the range; a seventh byte would pass it.
    EXPECT_TRUE(mac.checkSize(6).ok);
    const Mac::Check seven = mac.checkSize(7);
    EXPECT_FALSE(seven.ok);
    EXPECT_EQ(seven.suggestion, 6);
    EXPECT_FALSE(mac.setSize(7));
    EXPECT_EQ(mac.getSize(), 6);
    EXPECT_FALSE(mac.setAddr(4091));
    EXPECT_EQ(mac.getAddr(), 4090);
}

TEST(Mac, ChecksSuggestTheNearestValidValue)
{
    // The range ends at 256 + 768 = 1024, so the last address for 6 bytes is 1018.
    Mac mac = infoMac({256, 768});  // field at 256, length 6, indices 0..5
    struct Case {
        const char *what;
        Mac::Check check;
        bool ok;
        std::int64_t suggestion;
    };
    // All checks run on one object and leave it unchanged. The suggestion in an accepted case is a
    // filler that is not compared.
    const Case cases[] = {
        {"addr below range", mac.checkAddr(100), false, 256},
        {"addr past end", mac.checkAddr(1020), false, 1024 - 6},
        {"addr last fit", mac.checkAddr(1018), true, 0},
        {"size zero", mac.checkSize(0), false, 1},
        {"size negative", mac.checkSize(-3), false, 1},
        {"size above 32", mac.checkSize(33), false, 32},
        {"size 32", mac.checkSize(32), true, 0},
        {"sidx negative", mac.checkSidx(-1), false, 0},
        {"sidx past eidx", mac.checkSidx(6), false, 5},
        {"eidx past length", mac.checkEidx(6), false, 5},
        {"step negative", mac.checkStep(-1), false, 0},
        {"step above byte", mac.checkStep(256), false, 255},
        {"step 255", mac.checkStep(255), true, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.check.ok, c.ok) << c.what;
        if (!c.ok) {
            EXPECT_EQ(c.check.suggestion, c.suggestion) << c.what;
        }
    }
    ASSERT_TRUE(mac.setSidx(2));
    // The end index may not go below the start index, now 2.
    EXPECT_EQ(mac.checkEidx(1).suggestion, 2);

    const Mac::DataCheck longer = mac.checkData({1, 2, 3, 4, 5, 6, 7});
    EXPECT_FALSE(longer.ok);
    // Data that is too long is cut and data that is too short gets zeros, but only as a
    // suggestion: setData accepts the exact length alone.
    EXPECT_EQ(longer.suggestion, (Bytes{1, 2, 3, 4, 5, 6}));
    const Mac::DataCheck shorter = mac.checkData({9, 8});
    EXPECT_EQ(shorter.suggestion, (Bytes{9, 8, 0, 0, 0, 0}));
    EXPECT_FALSE(mac.setData({9, 8}));
}

TEST(Mac, LengthAbove32IsRefusedEvenWhenTheRangeHasRoom)
{
    Mac mac = infoMac();
    EXPECT_FALSE(mac.setSize(33));
    ProjectDict dict = mac.getMacDict();
    // The dictionary is a second way in, so the limit of 32 has to hold there too; a longer field
    // would overrun its place in the info block.
    dict["len"] = 40;
    dict["data"] = Bytes(40, 1);
    mac.setDictToMac(dict);
    EXPECT_LE(mac.getSize(), MAC_MAX_SIZE);
    const Bytes info = mac.getInfo();
    EXPECT_EQ(info.size(), std::size_t(Mac::INFO_BLOCK_SIZE));
    EXPECT_EQ(info[4], mac.getSize());
}

TEST(Mac, ShrinkingTheLengthCutsDataAndClampsIndices)
{
    Mac mac;
    ASSERT_TRUE(mac.setSidx(4));
    ASSERT_TRUE(mac.setSize(4));
    // The default data counts up from 0, and the end index was 5 before the cut.
    EXPECT_EQ(mac.getData(), (Bytes{0, 1, 2, 3}));
    EXPECT_EQ(mac.getEidx(), 3);
    EXPECT_EQ(mac.getSidx(), 3);
    ASSERT_TRUE(mac.setSize(7));
    // Bytes lost by shrinking do not return; growing fills up with zeros.
    EXPECT_EQ(mac.getData(), (Bytes{0, 1, 2, 3, 0, 0, 0}));
}

TEST(Mac, AreaSwitchKeepsAValidAddressAndRefitsAnInvalidOne)
{
    Mac mac = infoMac();
    ASSERT_TRUE(mac.setAddr(3072));
    ASSERT_TRUE(mac.setFlashRange({0, 0x3F000}));
    EXPECT_TRUE(mac.setArea(FLASH_AREA));
    EXPECT_EQ(mac.getAddr(), 3072);

    ASSERT_TRUE(mac.setAddr(0x3E000));
    EXPECT_TRUE(mac.setArea(INFO_AREA));
    // 0x3E000 lies beyond the info range, so the field moves to the last place where its 6 bytes
    // fit.
    EXPECT_EQ(mac.getAddr(), 4096 - 6);
    EXPECT_FALSE(mac.setArea(2));
    EXPECT_EQ(mac.getArea(), INFO_AREA);
}

TEST(Mac, NewRangePullsTheFieldInside)
{
    struct Case {
        const char *what;
        std::int64_t addr;
        Mac::Range range;
        std::int64_t addrAfter;
        int sizeAfter;
    };
    // A field that starts inside but runs over the end keeps its address and loses length: from
    // 0x3EFFC only 4 bytes are left before 0x3F000. One that starts past the end keeps its length
    // and moves back. Only a range shorter than the field forces both a move and a cut.
    const Case cases[] = {
        {"inside stays", 0x100, {0, 0x3F000}, 0x100, 6},
        {"below start moves up", 0x100, {0x1000, 0x3F000}, 0x1000, 6},
        {"over end is cut", 0x3EFFC, {0, 0x3F000}, 0x3EFFC, 4},
        {"past end keeps length at the end", 0x7E000, {0, 0x3F000}, 0x3F000 - 6, 6},
        {"range shorter than field", 0x7E000, {0x10, 4}, 0x10, 4},
    };
    for (const Case &c : cases) {
        Mac mac;
        ASSERT_TRUE(mac.setArea(FLASH_AREA));
        ASSERT_TRUE(mac.setAddr(c.addr)) << c.what;
        ASSERT_TRUE(mac.setFlashRange(c.range)) << c.what;
        EXPECT_EQ(mac.getAddr(), c.addrAfter) << c.what;
        EXPECT_EQ(mac.getSize(), c.sizeAfter) << c.what;
        EXPECT_EQ(mac.getData().size(), std::size_t(c.sizeAfter)) << c.what;
        EXPECT_LT(mac.getEidx(), c.sizeAfter) << c.what;
    }
    Mac mac;
    EXPECT_FALSE(mac.setFlashRange({-1, 10}));
    EXPECT_FALSE(mac.setFlashRange({0, 0}));
    // The length needs more than 32 bits, while addresses are stored in four bytes.
    EXPECT_FALSE(mac.setFlashRange({0, 0x100000000LL}));
}

TEST(Mac, InfoBlockCarriesTheIncrementRuleUnlessAsked)
{
    Mac mac;
    mac.setData({0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5});
    mac.setAdd(true);
    ASSERT_TRUE(mac.setSidx(3));
    ASSERT_TRUE(mac.setStep(1));

    Bytes expected{0x11, 0x00, 0x01, 0x00, 6, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
    // Head of 5 bytes plus room for 32 data bytes makes 37; the unused part is 0xFF. The head is a
    // flag byte, the address 0x100 in three bytes with the low one first, and the length.
    expected.resize(37, 0xFF);
    Bytes withRule = expected;
    // Start index, end index, step; the byte block of a project stores the two indices the other
    // way round.
    withRule.insert(withRule.end(), {3, 5, 1});
    EXPECT_EQ(mac.getInfo(), withRule);
    Bytes noRule = expected;
    noRule.insert(noRule.end(), {0, 0, 0});
    // Asking for no rule clears the last three bytes, yet the first byte keeps its 0x10 for
    // counting.
    EXPECT_EQ(mac.getInfo(true), noRule);

    mac.setAdd(false);
    EXPECT_EQ(mac.getInfo()[0], 0x01);
    EXPECT_EQ(mac.getInfo()[39], 0);
}

TEST(Mac, AddOnceCarriesWithinTheIndexRange)
{
    struct Case {
        Bytes before;
        int step;
        Bytes after;
    };
    // The step is added at the end index 5 and carries towards the start index 3. 0xF8 + 0x10 is
    // 0x108, so 0x08 stays and 1 goes to the byte before. In the second case the carry out of
    // index 3 is lost and 0x22 stays as it is.
    const Case cases[] = {
        {{0x00, 0x11, 0x22, 0x33, 0x44, 0xFF}, 1, {0x00, 0x11, 0x22, 0x33, 0x45, 0x00}},
        {{0x00, 0x11, 0x22, 0xFF, 0xFF, 0xFF}, 1, {0x00, 0x11, 0x22, 0x00, 0x00, 0x00}},
        {{0x00, 0x11, 0x22, 0x33, 0x44, 0xF8}, 0x10, {0x00, 0x11, 0x22, 0x33, 0x45, 0x08}},
    };
    for (const Case &c : cases) {
        Mac mac;
        mac.setAdd(true);
        ASSERT_TRUE(mac.setData(c.before));
        ASSERT_TRUE(mac.setSidx(3));
        ASSERT_TRUE(mac.setStep(c.step));
        EXPECT_TRUE(mac.setAddOnceData());
        EXPECT_EQ(mac.getData(), c.after);
    }

    Mac off;
    off.setStep(1);
    EXPECT_FALSE(off.setAddOnceData());
    Mac zero;
    zero.setAdd(true);
    const Bytes data = zero.getData();
    // The step is 0 by default, so there is nothing to add and the data stays unchanged.
    EXPECT_FALSE(zero.setAddOnceData());
    EXPECT_EQ(zero.getData(), data);
}

Mac fullMac()
{
    Mac mac;
    mac.setSelect(true);
    mac.setEnable(true);
    EXPECT_TRUE(mac.setFlashRange({0, 0x7F000}));
    EXPECT_TRUE(mac.setInfoRange({0, 4096}));
    // The area and size come before the address: 0x7EFF8 is outside the info range, and with 8
    // bytes it ends exactly at 0x7F000. The data must follow the size because its length has to
    // match.
    EXPECT_TRUE(mac.setArea(FLASH_AREA));
    EXPECT_TRUE(mac.setSize(8));
    EXPECT_TRUE(mac.setAddr(0x7EFF8));
    EXPECT_TRUE(mac.setData({1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_TRUE(mac.setView(MAC_ASCII));
    mac.setAdd(true);
    EXPECT_TRUE(mac.setEidx(6));
    EXPECT_TRUE(mac.setSidx(2));
    EXPECT_TRUE(mac.setStep(9));
    return mac;
}

TEST(Mac, ByteBlockRoundTripsAndRefusesEveryTruncation)
{
    const Mac mac = fullMac();
    const Bytes block = mac.getMacBytes();
    ASSERT_EQ(block.size(), 2 + 16 + 1 + 4 + 4 + 8 + 5u);
    EXPECT_EQ(block[block.size() - 3], 6);  // end index before start index
    EXPECT_EQ(block[block.size() - 2], 2);

    // A stray byte on each side shows that reading begins at the given offset and that the used
    // count covers the block alone.
    Bytes framed{0xEE};
    framed.insert(framed.end(), block.begin(), block.end());
    framed.push_back(0xEE);
    Mac read = infoMac();
    const BlockRead result = read.setBytesToMac(framed, 1);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.used, block.size());
    EXPECT_EQ(read, mac);

    for (std::size_t n = 0; n < block.size(); ++n) {
        Mac untouched;
        const Bytes cut(block.begin(), block.begin() + n);
        EXPECT_FALSE(untouched.setBytesToMac(cut).ok) << n;
        // A refused block must change nothing, not even fields that came before the cut.
        EXPECT_EQ(untouched, Mac()) << n;
    }
}

TEST(Mac, ByteBlockOfAnOffOptionIsTwoBytes)
{
    Mac mac;
    mac.setSelect(true);
    EXPECT_EQ(mac.getMacBytes(), (Bytes{1, 0}));
    // Starts fully set, so the two bytes have to switch it off.
    Mac read = fullMac();
    EXPECT_EQ(read.setBytesToMac({1, 0}).used, 2u);
    EXPECT_TRUE(read.isSelect());
    EXPECT_FALSE(read.isEnable());
}

TEST(Mac, ByteBlockWithInvalidFieldsIsRefused)
{
    const Bytes block = fullMac().getMacBytes();
    // Positions for a field of 8 data bytes, which lie between the address and the view; another
    // length would shift the last three.
    const std::size_t area = 18, size = 19, addr = 23, view = 35, eidx = 37, sidx = 38;
    struct Case {
        const char *what;
        std::size_t at;
        std::uint8_t value;
    };
    // Each value breaks one rule against the valid block: 0x08 turns the address into 0x8EFF8,
    // past 0x7F000, and the index cases collide with start 2, end 6 and length 8.
    const Case cases[] = {
        {"area 2", area, 2},
        {"length 33", size, 33},
        {"length 0", size, 0},
        {"address past range", addr + 2, 0x08},
        {"view 3", view, 3},
        {"end index below start", eidx, 1},
        {"end index past length", eidx, 8},
        {"start index past end", sidx, 7},
    };
    for (const Case &c : cases) {
        Bytes bad = block;
        bad[c.at] = c.value;
        Mac mac;
        EXPECT_FALSE(mac.setBytesToMac(bad).ok) << c.what;
        EXPECT_EQ(mac, Mac()) << c.what;
    }
}

TEST(Mac, ByteBlockAcceptsAFieldFillingItsWholeRange)
{
    Mac mac;
    mac.setSelect(true);
    mac.setEnable(true);
    ASSERT_TRUE(mac.setFlashRange({0x2000, 10}));
    ASSERT_TRUE(mac.setArea(FLASH_AREA));
    // The address has to be at the start before the size is set, as 10 bytes fit nowhere else in
    // this range.
    ASSERT_TRUE(mac.setAddr(0x2000));
    ASSERT_TRUE(mac.setSize(10));
    Mac read;
    EXPECT_TRUE(read.setBytesToMac(mac.getMacBytes()).ok);
    EXPECT_EQ(read.getAddr(), 0x2000);
    EXPECT_EQ(read.getSize(), 10);
}

TEST(Mac, DictionaryRoundTripsAgainstTheSameRanges)
{
    Mac mac = fullMac();
    mac.setView(MAC_HEX);
    Mac read;
    // Ranges are set first because the dictionary's values are checked against those of the
    // reader.
    read.setFlashRange({0, 0x7F000});
    read.setInfoRange({0, 4096});
    EXPECT_TRUE(read.setDictToMac(mac.getMacDict()));
    EXPECT_EQ(read, mac);
    EXPECT_FALSE(read.setDictToMac(ProjectDict::array()));
}

TEST(Mac, DictionaryValuesAreCheckedAgainstTheRangesInForce)
{
    Mac mac;
    const ProjectDict dict = {{"select", true}, {"area", 1},    {"addr", 0x500}, {"len", 8},
                              {"data", {1, 2}}, {"add", "yes"}, {"eidx", 7},     {"step", 300}};
    // Returns true although several values are unusable; these are replaced one by one instead of
    // failing the whole dictionary.
    EXPECT_TRUE(mac.setDictToMac(dict));
    EXPECT_TRUE(mac.isSelect());
    EXPECT_EQ(mac.getAddr(), INFO_ST_ADDR);  // 0x500 is outside [0x100, 0x400)
    EXPECT_EQ(mac.getSize(), 8);
    // The two given bytes do not match length 8 and are not taken, so what remains is the
    // default's first byte, 0, and zeros.
    EXPECT_EQ(mac.getData(), Bytes(8, 0));  // cut to length 1 first, then extended
    // "yes" is a string, not a boolean, and does not switch counting on.
    EXPECT_FALSE(mac.isAdd());
    EXPECT_EQ(mac.getEidx(), 7);
    EXPECT_EQ(mac.getStep(), 0);
}

} // namespace

TEST(MacInfoBlock, DecodesWhatTheOptionBuilds)
{
    Mac mac;
    mac.setArea(INFO_AREA);
    ASSERT_TRUE(mac.setSize(6));
    ASSERT_TRUE(mac.setAddr(0x123));
    ASSERT_TRUE(mac.setData({0x5C, 0x38, 0x60, 0x00, 0x12, 0x34}));
    mac.setAdd(true);
    const auto with_rule = decodeMacInfo(mac.getInfo());
    // The result is optional, so it has to be checked before it is used.
    ASSERT_TRUE(with_rule);
    EXPECT_TRUE(with_rule->info_area);
    EXPECT_EQ(with_rule->address, 0x123u);
    EXPECT_EQ(with_rule->data, (Bytes{0x5C, 0x38, 0x60, 0x00, 0x12, 0x34}));
    EXPECT_TRUE(with_rule->auto_add);
    EXPECT_EQ(with_rule->end_index, mac.getEidx());

    Bytes block = mac.getInfo();
    block[4] = 200;  // a length beyond the field is cut to it
    EXPECT_EQ(decodeMacInfo(block)->data.size(), MacInfo::DATA_MAX);
    block.pop_back();
    // One byte short of the full block is already refused.
    EXPECT_FALSE(decodeMacInfo(block));
}
