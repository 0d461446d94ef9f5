/*
 * Each case builds Intel HEX text with helpers such as hexData and hexEnd, writes it through
 * ImageFiles and hands the path to HexFile. A successful load gives one buffer that runs from the
 * lowest to the highest address given, whatever the order of the records, with unset bytes filled.
 * A failed one gives an error, for faulty lines the line number, and no data. HexFile::checkFile
 * goes over the same file without building the data and reports only start and size.
 */
#include "project/hex_file.h"

#include "image_files.h"

#include <gtest/gtest.h>

namespace {

// Writes every text under the same name, so a test can afterwards pass files.path("a.hex") to
// checkFile and reach the text it has just loaded. Gaps are filled with 0xFF here.
HexLoad load(const ImageFiles &files, const std::string &text, std::int64_t max_size = PROGRAM_FILE_MAX_SIZE)
{
    return HexFile::loadFile(files.write("a.hex", text), 0xFF, max_size);
}

} // namespace

TEST(HexFile, OutOfOrderRecordsFillOneBufferWithGaps)
{
    ImageFiles files;
    // The lower address comes second. The image runs from 0x100 up to 0x112, the end of the first
    // record, which makes 0x12 bytes.
    const HexLoad r = load(files, hexData(0x0110, {1, 2}) + hexData(0x0100, {3, 4, 5}) + hexEnd());
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.start, 0x100);
    EXPECT_EQ(r.size, 0x12);
    Bytes expected(0x12, 0xFF);
    expected[0] = 3, expected[1] = 4, expected[2] = 5, expected[0x10] = 1, expected[0x11] = 2;
    EXPECT_EQ(r.data, expected);
}

TEST(HexFile, GapsTakeTheFillValue)
{
    ImageFiles files;
    // Addresses 1 and 2 are never given. The text has no end record either, and the load must
    // still succeed.
    const QString path = files.write("a.hex", hexData(0, {1}) + hexData(3, {2}));
    const HexLoad r = HexFile::loadFile(path, 0x00);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.data, bytesOf({1, 0, 0, 2}));
}

TEST(HexFile, ExtendedAddressRecordsMoveTheBase)
{
    // In the second case 0x1FFFF and 0x20000 are neighbours, so two bases give one image without a
    // gap. In the third the base 0x10000 outlives the end record: offset 2 lands at 0x10002 and
    // only 0x10001 is filled. In the last, linear 0 equals the starting base, so nothing moves.
    ImageFiles files;
    // Segment 0x1000 puts offset 0x10 at 0x10010; linear 0x0001 then 0x0002.
    const struct { std::string text; std::int64_t start; std::int64_t size; Bytes data; } cases[] = {
        {hexSegment(0x1000) + hexData(0x10, {0xAA}), 0x10010, 1, {0xAA}},
        {hexLinear(1) + hexData(0xFFFF, {1}) + hexLinear(2) + hexData(0, {2}), 0x1FFFF, 2, {1, 2}},
        // The base holds for later records until changed, and resets nowhere else.
        {hexLinear(1) + hexData(0, {1}) + hexEnd() + hexData(2, {3}), 0x10000, 3, {1, 0xFF, 3}},
        {hexData(0x20, {1}) + hexLinear(0) + hexData(0x21, {2}), 0x20, 2, {1, 2}},
    };
    for (const auto &c : cases) {
        const HexLoad r = load(files, c.text);
        ASSERT_TRUE(r.ok) << c.text;
        EXPECT_EQ(r.start, c.start) << c.text;
        EXPECT_EQ(r.size, c.size) << c.text;
        EXPECT_EQ(r.data, c.data) << c.text;
    }
}

TEST(HexFile, RepeatedSameBytesAndRecordsAfterEndOfFileAreRead)
{
    ImageFiles files;
    // The later record covers addresses 1 and 2 with the values already there, so it is no
    // conflict. The type 5 record holds a start address, not data, and must not add its four zeros
    // to the image.
    const HexLoad r = load(files, hexData(0, {1, 2, 2, 1}) + hexEnd() + hexData(1, {2, 2}) + hexRecord(5, 0, {0, 0, 0, 0}));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.data, bytesOf({1, 2, 2, 1}));
}

TEST(HexFile, OnlyNonDataRecordsGiveAnEmptyImage)
{
    ImageFiles files;
    // The linear record sets a base, but with no data at that base the start stays 0.
    const HexLoad r = load(files, hexLinear(8) + hexRecord(3, 0, {0, 0, 0, 0}) + hexEnd());
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.start, 0);
    EXPECT_EQ(r.size, 0);
    EXPECT_TRUE(r.data.empty());
}

TEST(HexFile, AcceptsLooseLineForms)
{
    ImageFiles files;
    const std::string rec = hexData(0, {0xAB, 0xCD});  // ":02000000ABCD86\n"
    // Drops the leading colon and the final newline, which leaves the 14 hex digits.
    const std::string body = rec.substr(1, rec.size() - 2);
    const struct { const char *what; std::string text; } cases[] = {
        {"no colon", body + "\n"},
        {"several colons", "::" + body + "\n"},
        {"blanks between pairs", ": 02 0000 00 AB CD 86\n"},
        {"lower case digits", ":02000000abcd86\n"},
        {"surrounding blanks and empty lines", "\n  \t" + rec + "\n\n"},
        {"CRLF", ":02000000ABCD86\r\n" + hexEnd()},
        {"CR only", ":02000000ABCD86\r:00000001FF\r"},
        {"no final newline", ":02000000ABCD86"},
    };
    for (const auto &c : cases) {
        const HexLoad r = load(files, c.text);
        ASSERT_TRUE(r.ok) << c.what;
        EXPECT_EQ(r.data, bytesOf({0xAB, 0xCD})) << c.what;
    }
}

TEST(HexFile, MalformedFilesFailAsAWhole)
{
    ImageFiles files;
    const std::string good = hexData(0, {1, 2, 3});
    const struct {
        const char *what;
        std::string text;
        HexError error;
        std::int64_t line;
        std::int64_t first_line = 0;
    } cases[] = {
        {"empty file", "", HexError::no_lines, 0},
        {"blank lines only", "\n \r\n\t\n", HexError::no_lines, 0},
        {"bad digit", good + ":0300000001G203F9\n", HexError::bad_char, 2},
        {"odd digit count", ":0300000001020\n", HexError::bad_char, 1},
        {"blank inside a pair", ":03 00 00 00 0 1 02 03 F7\n", HexError::bad_char, 1},
        {"non-ASCII byte", good + ":03\xC3\xA9\n", HexError::bad_char, 2},
        {"colon only", ":\n", HexError::line_crc, 1},
        {"checksum mismatch", good + ":03000000010203F8\n", HexError::line_crc, 2},
        {"length byte too big", ":040000000102 03F6\n", HexError::bad_length, 1},
        {"length byte too small", ":02000000010203F8\n", HexError::bad_length, 1},
        {"too short for a record", ":0000\n", HexError::bad_length, 1},
        {"linear record with 3 bytes", good + hexRecord(4, 0, {0, 1, 2}), HexError::bad_ext_addr, 2},
        {"segment record with 1 byte", hexRecord(2, 0, {1}) + good, HexError::bad_ext_addr, 1},
        {"bad line after end of file", good + hexEnd() + ":0100000001FF\n", HexError::line_crc, 3},
        {"data running past 4 GiB", good + hexLinear(0xFFFF) + hexData(0xFFFE, {1, 2, 3}), HexError::past_4g, 3},
        {"other data for a byte given before", good + hexData(0x10, {4}) + hexData(2, {9}), HexError::overlap, 3, 1},
        {"other data after the end of file", good + hexEnd() + hexData(0, {1, 7}), HexError::overlap, 3, 1},
    };
    for (const auto &c : cases) {
        const HexLoad r = load(files, c.text);
        EXPECT_FALSE(r.ok) << c.what;
        EXPECT_EQ(r.error, c.error) << c.what;
        EXPECT_EQ(r.line, c.line) << c.what;
        EXPECT_EQ(r.first_line, c.first_line) << c.what;
        // Even when sound records come before the bad line, no partial image may be handed out.
        EXPECT_TRUE(r.data.empty()) << c.what;
        // The validating pass sees no data, so it cannot compare it.
        if (c.error != HexError::overlap) {
            EXPECT_FALSE(HexFile::checkFile(files.path("a.hex")).ok) << c.what;
        }
    }
}

TEST(HexFile, MissingFileFails)
{
    ImageFiles files;
    const HexLoad r = HexFile::loadFile(files.path("none.hex"));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, HexError::unreadable);
}

TEST(HexFile, HugeAddressSpanIsRefusedBeforeAllocating)
{
    ImageFiles files;
    // The second byte lies at 0xFFFF0000 + 0xFFF0 = 0xFFFFFFF0, so two bytes of data span
    // 0xFFFFFFF1. The limit applies to that span, not to the number of bytes given.
    const std::string text = hexData(0, {1}) + hexLinear(0xFFFF) + hexData(0xFFF0, {2});
    const HexLoad r = load(files, text);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, HexError::too_large);
    // The span itself is fine; only the limit refuses it.
    const HexCheck c = HexFile::checkFile(files.path("a.hex"), 0xFFFFFFF1);
    ASSERT_TRUE(c.ok);
    EXPECT_EQ(c.start, 0);
    EXPECT_EQ(c.size, 0xFFFFFFF1);
}

TEST(HexFile, SizeLimitIsInclusive)
{
    ImageFiles files;
    // Bytes at 0 and 0xF span 16 addresses: a limit of 0x10 just admits them and 0xF is one too
    // few.
    const std::string text = hexData(0, {1}) + hexData(0xF, {2});
    EXPECT_TRUE(load(files, text, 0x10).ok);
    EXPECT_EQ(load(files, text, 0xF).error, HexError::too_large);
}

TEST(HexFile, OverlongLineFailsWithoutHanging)
{
    ImageFiles files;
    // The second line is 3 MiB of blanks before its first digit. Blanks are otherwise allowed, so
    // the length alone must stop it.
    const HexLoad r = load(files, hexData(0, {1}) + std::string(3 << 20, ' ') + "00\n");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, HexError::line_too_long);
}

TEST(HexFile, RecordsAcrossReadChunksAreWhole)
{
    ImageFiles files;
    // About 2.6 MiB of text: lines straddle the reader's 1 MiB chunks.
    std::string text;
    Bytes expected;
    for (std::uint32_t addr = 0; addr < 0x40000; addr += 16) {
        // A data record holds only a 16-bit offset, so each 64 KiB needs a new base: 0x10000
        // becomes linear 1 with offset 0.
        if (addr % 0x10000 == 0)
            text += hexLinear(static_cast<std::uint16_t>(addr >> 16));
        Bytes rec(16);
        for (int i = 0; i < 16; ++i)
            rec[i] = static_cast<std::uint8_t>((addr + i) * 7);
        text += hexData(static_cast<std::uint16_t>(addr), rec);
        expected.insert(expected.end(), rec.begin(), rec.end());
    }
    const HexLoad r = load(files, text + hexEnd());
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.data, expected);
}

TEST(HexFile, CheckLineCrc)
{
    // The bytes including the checksum must sum to 0 modulo 256: 02+AB+CD+86 = 0x200.
    EXPECT_TRUE(HexFile::checkLineCrc(bytesOf({0x02, 0x00, 0x00, 0x00, 0xAB, 0xCD, 0x86})));
    EXPECT_TRUE(HexFile::checkLineCrc(bytesOf({0x00, 0x00, 0x00, 0x01, 0xFF})));
    EXPECT_TRUE(HexFile::checkLineCrc(bytesOf({0x00})));  // nothing sums to 0
    EXPECT_FALSE(HexFile::checkLineCrc(bytesOf({0x00, 0x00, 0x00, 0x01, 0xFE})));
    // An empty line also sums to 0 but has no checksum byte, so it must be refused.
    EXPECT_FALSE(HexFile::checkLineCrc({}));
}
