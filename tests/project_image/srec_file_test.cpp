/*
 * The srec helper builds S-record lines, sound or with one field broken on purpose, and SrecFile
 * turns them into one image with filled gaps or refuses the whole text. Most cases parse text from
 * memory through load; the last two tests go through real files to cover reading, line counting
 * and refused paths. Unlike the HEX cases, a text needs data and an end record to be accepted.
 */
#include "project/srec_file.h"

#include "image_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// One S-record line with a correct count and checksum; extra changes the
// count byte and bad_sum the checksum, to break them on purpose.
std::string srec(int type, std::uint32_t address, const Bytes &data, int extra = 0, int bad_sum = 0)
{
    // Indexed by record type. Type 4 has an entry too, so that a test can build an S4 line whose
    // type is its only fault.
    static const int address_size[10] = {2, 2, 3, 4, 2, 2, 3, 4, 3, 2};
    const int n = address_size[type];
    // The count covers address, data and checksum: S1 with three data bytes gives 2 + 3 + 1 = 6.
    // An extra of -1 lowers it by one, as the cast keeps just the low byte.
    Bytes bytes{static_cast<std::uint8_t>(n + data.size() + 1 + extra)};
    // Highest byte first: 0x123456 in an S2 record becomes 12 34 56. Address bits beyond the width
    // of the type are dropped silently.
    for (int i = n - 1; i >= 0; --i)
        bytes.push_back(static_cast<std::uint8_t>(address >> (8 * i)));
    bytes.insert(bytes.end(), data.begin(), data.end());
    // The sum includes the count byte after extra has changed it. The checksum therefore still
    // fits, and a wrong count shows up as bad_length rather than bad_checksum.
    unsigned sum = 0;
    for (std::uint8_t b : bytes)
        sum += b;
    // The checksum is the complement of the low byte of the sum: the end record S9030000FC sums to
    // 03, which gives FC.
    bytes.push_back(static_cast<std::uint8_t>(~sum + bad_sum));
    static const char digits[] = "0123456789ABCDEF";
    std::string line = "S" + std::to_string(type);
    for (std::uint8_t b : bytes) {
        line += digits[b >> 4];
        line += digits[b & 0xF];
    }
    return line + "\n";
}

const std::string HEADER = srec(0, 0, {'h', 'd', 'r'});
const std::string END = srec(9, 0, {});

SrecLoad load(const std::string &text, std::int64_t max_size = PROGRAM_FILE_MAX_SIZE)
{
    return SrecFile::loadText(QByteArray::fromStdString(text), 0xFF, max_size);
}

} // namespace

TEST(SrecFile, DataRecordsOfEveryAddressWidthFillOneImage)
{
    // The type of the end record need not match the address width of the data, as the mixed case
    // ends S3 data with S9. Data may fill the last address: 0xFFFFFFFE plus 2 bytes ends exactly
    // at 4 GiB. S5 and S6 count the data records since the last end record and not each other, so
    // both may say 2.
    const struct { const char *what; std::string text; std::int64_t start; Bytes data; } cases[] = {
        {"S1 out of order with a gap", HEADER + srec(1, 0x1010, {5, 6}) + srec(1, 0x1000, {1, 2, 3}) + END, 0x1000,
         [] { Bytes b(0x12, 0xFF); b[0] = 1, b[1] = 2, b[2] = 3, b[0x10] = 5, b[0x11] = 6; return b; }()},
        {"S2 with an S8 end", srec(2, 0x123456, {7, 8}) + srec(8, 0x123456, {}), 0x123456, {7, 8}},
        {"S3 with an S7 end", srec(3, 0x08000000, {9}) + srec(7, 0x08000000, {}), 0x08000000, {9}},
        {"mixed widths", srec(3, 0x10002, {3}) + srec(2, 0x10000, {1}) + srec(1, 0xFFFF, {0}) + END, 0xFFFF,
         {0, 1, 0xFF, 3}},
        {"the same bytes twice", srec(1, 0, {1, 2, 2, 1}) + srec(1, 1, {2, 2}) + END, 0, {1, 2, 2, 1}},
        {"data up to the last address", srec(3, 0xFFFFFFFE, {1, 2}) + srec(7, 0, {}), 0xFFFFFFFE, {1, 2}},
        {"records after an end record", srec(1, 0, {1}) + END + srec(1, 2, {3}) + END, 0, {1, 0xFF, 3}},
        {"S5 and S6 counts that agree", srec(1, 0, {1}) + srec(1, 1, {2}) + srec(5, 2, {}) + srec(6, 2, {}) + END, 0,
         {1, 2}},
        {"counts restart after an end record", srec(1, 0, {1}) + srec(1, 1, {2}) + END + srec(1, 2, {3}) +
         srec(5, 1, {}) + END, 0, {1, 2, 3}},
        {"CRLF, lower case digits, blanks and empty lines", "\r\n  S1050000abcd82\r\n" + END + "\n \n", 0,
         {0xAB, 0xCD}},
        {"CR only, no final line end", "S1050000ABCD82\rS9030000FC", 0, {0xAB, 0xCD}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const SrecLoad r = load(c.text);
        ASSERT_TRUE(r.ok) << SrecFile::errorText(r.error).toStdString() << " line " << r.line;
        EXPECT_EQ(r.start, c.start);
        // The size includes filled gaps, because the expected data spell them out.
        EXPECT_EQ(r.size, static_cast<std::int64_t>(c.data.size()));
        EXPECT_EQ(r.data, c.data);
    }
}

TEST(SrecFile, MalformedFilesAreRefusedAsAWhole)
{
    const std::string good = srec(1, 0, {1, 2, 3});
    const struct {
        const char *what;
        std::string text;
        SrecError error;
        std::int64_t line;
        std::int64_t first_line = 0;
    } cases[] = {
        {"empty file", "", SrecError::no_data, 0},
        {"header and end only", HEADER + END, SrecError::no_data, 0},
        {"not a record", good + ":0100000001FE\n" + END, SrecError::bad_char, 2},
        {"type is not a digit", "SX030000FC\n", SrecError::bad_char, 1},
        {"bad digit", "S1040000ABCG4A\n", SrecError::bad_char, 1},
        {"odd digit count", "S1040000ABCD4\n", SrecError::bad_char, 1},
        {"blank inside the record", "S104 0000ABCD4A\n", SrecError::bad_char, 1},
        {"S4 does not exist", srec(4, 0, {1}) + END, SrecError::bad_type, 1},
        {"count byte too big", good + srec(1, 4, {4}, 1) + END, SrecError::bad_length, 2},
        {"count byte too small", srec(1, 4, {4}, -1) + END, SrecError::bad_length, 1},
        {"too short for its address", "S3030000FC\n", SrecError::bad_length, 1},
        {"wrong checksum", HEADER + good + srec(1, 3, {4}, 0, 1) + END, SrecError::bad_checksum, 3},
        {"wrong checksum in the header", srec(0, 0, {'x'}, 0, 1) + good + END, SrecError::bad_checksum, 1},
        {"S5 count disagrees", good + good + srec(5, 1, {}) + END, SrecError::bad_count, 3},
        {"S6 count disagrees", good + srec(6, 2, {}) + END, SrecError::bad_count, 2},
        {"no end record", HEADER + good, SrecError::no_end, 0},
        {"cut after a count record", good + srec(5, 1, {}), SrecError::no_end, 0},
        {"bad line after the end", good + END + "S1\n", SrecError::bad_char, 3},
        {"data running past 4 GiB", HEADER + srec(3, 0xFFFFFFFE, {1, 2, 3}) + END, SrecError::past_4g, 2},
        {"other data for a byte given before", HEADER + good + srec(2, 0x10, {4}) + srec(3, 1, {9}) + END,
         SrecError::overlap, 4, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const SrecLoad r = load(c.text);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, c.error) << SrecFile::errorText(r.error).toStdString();
        EXPECT_EQ(r.line, c.line);
        EXPECT_EQ(r.first_line, c.first_line);
        EXPECT_TRUE(r.data.empty());
    }
}

TEST(SrecFile, HugeSpanIsRefusedBeforeAllocating)
{
    // Two bytes span 0xFFFFFF01 addresses, which the default limit must refuse.
    EXPECT_EQ(load(srec(3, 0, {1}) + srec(3, 0xFFFFFF00, {2}) + END).error, SrecError::too_large);
    // The end record is needed here, as without it the load would fail with no_end whatever the
    // limit.
    const std::string limit = srec(1, 0, {1}) + srec(1, 0xF, {2}) + END;
    EXPECT_TRUE(load(limit, 0x10).ok);
    EXPECT_EQ(load(limit, 0xF).error, SrecError::too_large);
}

TEST(SrecFile, FileReadSplitsNoRecordAcrossChunks)
{
    ImageFiles files;
    // About 3 MiB of text: lines straddle the reader's 1 MiB chunks.
    std::string text = HEADER;
    Bytes expected;
    // S3 records carry the full 32-bit address, so no base records are needed between them.
    for (std::uint32_t addr = 0; addr < 0x40000; addr += 16) {
        Bytes rec(16);
        for (int i = 0; i < 16; ++i)
            rec[i] = static_cast<std::uint8_t>((addr + i) * 7);
        text += srec(3, addr, rec);
        expected.insert(expected.end(), rec.begin(), rec.end());
    }
    text += srec(7, 0, {});
    const SrecLoad r = SrecFile::loadFile(files.write("a.s37", text));
    ASSERT_TRUE(r.ok) << SrecFile::errorText(r.error).toStdString() << " line " << r.line;
    EXPECT_EQ(r.data, expected);
    // Errors carry the line counted across chunks too.
    const SrecLoad bad = SrecFile::loadFile(files.write("b.s37", text + srec(1, 0, {1}, 0, 1) + END));
    // The appended record also gives address 0 the value 1 where the image has 0, but its bad
    // checksum is what must be reported.
    EXPECT_EQ(bad.error, SrecError::bad_checksum);
    EXPECT_EQ(bad.line, 1 + 0x4000 + 1 + 1);
}

TEST(SrecFile, OnlyRegularReadableFilesAreRead)
{
    ImageFiles files;
    // Opening a FIFO for reading normally blocks until a writer appears, so the reader has to turn
    // it down without waiting or this test would hang. Mode 0600 lets the owner read it, so the
    // file type is the reason for the refusal.
    ASSERT_EQ(::mkfifo(files.path("fifo.s19").toLocal8Bit().constData(), 0600), 0);
    EXPECT_EQ(SrecFile::loadFile(files.path("fifo.s19")).error, SrecError::unreadable);
    EXPECT_EQ(SrecFile::loadFile(files.path("missing.s19")).error, SrecError::unreadable);
    const SrecLoad r = SrecFile::loadFile(files.write("long.s19", srec(1, 0, {1}) + std::string(3 << 20, ' ') + "\n"));
    EXPECT_EQ(r.error, SrecError::line_too_long);
}
