/*
 * Pins down how a `Programs` set places programs in its area, keeps them in address order, and
 * converts them to and from byte blocks and dictionaries. Programs come either from prog(), with
 * bytes made in memory, or from fileProg(), read from a temporary file. Each passes through
 * addProgram() or replaceIndexProgram(), whose result is compared with an expected refusal.
 * Alignment runs through all of it: ends are rounded up, padding counts in checksums and overlap
 * checks, and a set's alignment is given before its programs are added. The file-based tests then
 * rewrite or delete files and call checkProgram() to see what survives.
 */
#include "project/programs.h"

#include "elf_builder.h"
#include "image_files.h"

#include <QDir>
#include <gtest/gtest.h>

namespace {

// Makes a program of `size` equal bytes. The checksum is computed last because it covers the data
// and the 0xFF padding up to `align`, so both must be in place first. A size of 0 gives empty
// data, which the refusal cases use.
Program prog(std::int64_t addr, std::int64_t size, std::int64_t align, std::uint8_t fill = 0x11)
{
    Program p({.addr = addr, .size = size, .data = Bytes(static_cast<std::size_t>(size), fill), .align = align});
    p.resetProgramCrc();
    return p;
}

// A program loaded from a file, as the program file dialog hands it in.
Program fileProg(const QString &path, std::int64_t addr, std::int64_t align)
{
    // The checksum can only be computed once the file's bytes are loaded. The name is set to the
    // path because getProgramDict() writes names out as the files to load again.
    Program p({.align = align});
    p.loadProgramFile(path, addr);
    p.resetProgramCrc();
    p.setName(path);
    return p;
}

// Reduces a set to its start addresses in stored order, so one comparison checks which programs
// remain and how they are sorted.
std::vector<std::int64_t> addrs(const Programs &set)
{
    std::vector<std::int64_t> out;
    for (const Program &p : set.pg())
        out.push_back(p.addr());
    return out;
}

// Expected outcome of an add or replace. `first` and `last` are both inclusive, so a block at
// 0x3000 of 0x1000 bytes ends at 0x3FFF. When `ok` is true the other fields are placeholders and
// are not compared.
struct Refusal {
    bool ok;
    int code;
    std::int64_t first, last;
};

// Stops after the `ok` check when success is expected, since the code and range have meaning here
// only for a refusal.
void expectResult(const ProgramsResult &r, const Refusal &want, const std::string &what)
{
    EXPECT_EQ(r.ok, want.ok) << what;
    if (want.ok)
        return;
    EXPECT_EQ(r.code, want.code) << what;
    EXPECT_EQ(r.first, want.first) << what << std::hex << " first 0x" << r.first;
    EXPECT_EQ(r.last, want.last) << what << std::hex << " last 0x" << r.last;
}

} // namespace

TEST(Programs, AddRefusesOutOfAreaAndOverlapWithTheOffendingRange)
{
    // Area [0x1000, 0x11000); programs at [0x3000, 0x4000) and [0x6000, 0x8000).
    Programs base(0x1000, 0x10000);
    // The set takes the alignment first, so both programs added below are measured in 0x1000 steps
    // from the start.
    base.setParam({.align = 0x1000});
    ASSERT_TRUE(base.addProgram(prog(0x3000, 0x1000, 0x1000)).ok);
    ASSERT_TRUE(base.addProgram(prog(0x6000, 0x2000, 0x1000)).ok);

    // An end is rounded up to the next 0x1000 boundary before it is checked: 0x10800 + 0x1000 =
    // 0x11800 becomes 0x12000, so the part past the area is 0x11000 to 0x11FFF. For an overlap, a
    // program starting inside another reports its own range, as 0x6800 does. One that starts
    // before another and runs into it reports the range of the program it hits, as 0x2800 does
    // with 0x3000 to 0x3FFF.
    const struct { std::int64_t addr, size; Refusal want; } cases[] = {
        {0x0, 0x100, {false, PG_OUT_OF_AREA, 0x0, 0xFFF}},
        {0x10800, 0x1000, {false, PG_OUT_OF_AREA, 0x11000, 0x11FFF}},
        {0x1000, 0, {false, PG_OUT_OF_AREA, 0x11000, 0xFFF}},  // aligned size 0
        {0x6800, 0x100, {false, PG_OVERLAP, 0x6800, 0x6FFF}},  // inside: its own range
        {0x2800, 0x1000, {false, PG_OVERLAP, 0x3000, 0x3FFF}},
        {0x3000, 0x10, {false, PG_OVERLAP, 0x3000, 0x3FFF}},
        {0x3800, 0x10, {false, PG_OVERLAP, 0x3800, 0x3FFF}},
        {0x5000, 0x4000, {false, PG_OVERLAP, 0x6000, 0x7FFF}},
        {0x4000, 0x2000, {true, 0, 0, 0}},   // touches both neighbours
        {0x2000, 0x1000, {true, 0, 0, 0}},
        {0x8000, 0x9000, {true, 0, 0, 0}},   // ends at the area end
        {0x1000, 0x1, {true, 0, 0, 0}},
    };
    for (const auto &c : cases) {
        // A fresh copy for each case keeps an accepted program from blocking the cases after it.
        Programs set = base;
        const std::string what = "add at " + std::to_string(c.addr) + " size " + std::to_string(c.size);
        expectResult(set.addProgram(prog(c.addr, c.size, 0x1000)), c.want, what);
        // A refused add must leave the two base programs alone, so the count is 3 on success and 2
        // otherwise.
        EXPECT_EQ(set.getProgramNum(), c.want.ok ? 3 : 2) << what;
    }
}

TEST(Programs, KeepsAddressOrderWhateverTheOrderOfAdding)
{
    Programs set(0, 0x10000);
    set.setParam({.align = 0x1000});
    // With no programs, the next free address is the start of the area, 0 here.
    EXPECT_EQ(set.getNextProgramAddr(), 0);
    EXPECT_FALSE(set.isHaveProgram());
    ASSERT_TRUE(set.addProgram(prog(0x5000, 0x10, 0x1000, 0x01)).ok);
    ASSERT_TRUE(set.addProgram(prog(0x1000, 0x1800, 0x1000, 0x02)).ok);
    ASSERT_TRUE(set.addProgram(prog(0x3000, 0x10, 0x1000, 0x03)).ok);
    EXPECT_EQ(addrs(set), (std::vector<std::int64_t>{0x1000, 0x3000, 0x5000}));

    // The image holds four words per program in address order: address, padded size, checksum and
    // CRC-32. Three programs therefore give 12 words.
    const std::vector<std::uint32_t> image = set.getProgramImage();
    ASSERT_EQ(image.size(), 12u);
    for (int i = 0; i < 3; ++i) {
        const Program &p = set.pg()[i];
        EXPECT_EQ(image[4 * i], p.addr());
        EXPECT_EQ(image[4 * i + 1], p.getAlignSize());
        EXPECT_EQ(image[4 * i + 2], p.crc());
        EXPECT_EQ(image[4 * i + 3], p.crc32());
        EXPECT_EQ(set.getProgramDatas()[i], p.getAlignData());
    }
    // Size 0x1800 rounds up to 0x2000. This program was added second but comes first, which its
    // fill byte 0x02 confirms on the next line.
    EXPECT_EQ(image[1], 0x2000u);
    EXPECT_EQ(set.getProgramDatas()[0].front(), 0x02);
    // Padded sizes are summed without the gap at 0x4000: 0x2000 + 0x1000 + 0x1000 = 0x4000.
    EXPECT_EQ(set.getProgramAllSize(), 0x4000);
    // The next address follows the padded end of the last program, 0x5000 + 0x1000, and does not
    // fall in the earlier gap.
    EXPECT_EQ(set.getNextProgramAddr(), 0x6000);
    EXPECT_EQ(set.getAllCrc(), std::uint64_t(set.pg()[0].crc()) + set.pg()[1].crc() + set.pg()[2].crc());
    // Negative indexes count back from the end, so with three programs -1 is the last one and -3
    // to 2 is the valid range. Outside it the result is a null pointer, which callers must check.
    EXPECT_EQ(set.getIndexProgram(-1)->addr(), 0x5000);
    EXPECT_EQ(set.getIndexProgram(0)->addr(), 0x1000);
    EXPECT_EQ(set.getIndexProgram(3), nullptr);
    EXPECT_EQ(set.getIndexProgram(-4), nullptr);
}

TEST(Programs, AllCrcIsNotTruncated)
{
    Programs set(0, 0x10000);
    for (std::int64_t a : {0x0, 0x100}) {
        Program p = prog(a, 0x10, 1);
        // Overrides the computed checksum with the largest 32-bit value. Adding the program must
        // keep that value, or the sum below would not come out.
        p.setParam({.crc = 0xFFFFFFFF});
        ASSERT_TRUE(set.addProgram(p).ok);
    }
    // Two times 0xFFFFFFFF needs 33 bits. A 32-bit total would wrap to 0xFFFFFFFE.
    EXPECT_EQ(set.getAllCrc(), 0x1FFFFFFFEull);
}

TEST(Programs, ANinthProgramIsRefused)
{
    Programs set(0, 0x10000);
    for (int i = 0; i < PROJECT_MAX_PG_NUM; ++i) {
        // isFull() returns true while there is still room for another program and turns false once
        // PROJECT_MAX_PG_NUM is reached. Callers have to read it that way round.
        EXPECT_TRUE(set.isFull());
        ASSERT_TRUE(set.addProgram(prog(i * 0x100, 0x10, 1)).ok);
    }
    EXPECT_FALSE(set.isFull());
    // The address is free and inside the area, so the number of programs is the only ground for
    // refusal.
    const ProgramsResult r = set.addProgram(prog(0x8000, 0x10, 1));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.code, PG_SET_FULL);
    EXPECT_EQ(set.getProgramNum(), PROJECT_MAX_PG_NUM);
}

TEST(Programs, ReplaceChecksOnlyTheNeighbours)
{
    // Programs at [0x0, 0x1000), [0x2000, 0x3000), [0x4000, 0x5000).
    Programs base(0, 0x10000);
    base.setParam({.align = 0x1000});
    for (std::int64_t a : {0x0, 0x2000, 0x4000})
        ASSERT_TRUE(base.addProgram(prog(a, 0x1000, 0x1000)).ok);

    // The program being replaced does not count as an obstacle: index 1 may grow to [0x1000,
    // 0x4000) across its own old place. Index 0 with size 0x2000 just touches the program at
    // 0x2000, while 0x2001 rounds up to 0x3000 and hits it. A bad index reports an empty range of
    // 0, 0.
    const struct { int idx; std::int64_t addr, size; Refusal want; } cases[] = {
        {1, 0x1000, 0x3000, {true, 0, 0, 0}},  // touches both neighbours
        {1, 0x800, 0x100, {false, PG_OVERLAP, 0x800, 0xFFF}},
        {1, 0x3000, 0x1800, {false, PG_OVERLAP, 0x4000, 0x4FFF}},
        {2, 0x2800, 0x10, {false, PG_OVERLAP, 0x2800, 0x2FFF}},  // last, starting inside the previous
        {2, 0x5000, 0xB000, {true, 0, 0, 0}},
        {0, 0x0, 0x2000, {true, 0, 0, 0}},
        {0, 0x0, 0x2001, {false, PG_OVERLAP, 0x2000, 0x2FFF}},
        {-1, 0x4000, 0x10, {true, 0, 0, 0}},
        {2, 0x10000, 0x1, {false, PG_OUT_OF_AREA, 0x10000, 0x10FFF}},
        {3, 0x8000, 0x10, {false, PG_NO_INDEX, 0, 0}},
        {-4, 0x8000, 0x10, {false, PG_NO_INDEX, 0, 0}},
    };
    for (const auto &c : cases) {
        Programs set = base;
        const std::string what = "replace " + std::to_string(c.idx) + " at " + std::to_string(c.addr);
        expectResult(set.replaceIndexProgram(c.idx, prog(c.addr, c.size, 0x1000, 0x77)), c.want, what);
        // Turns a negative index into a position among the three programs, so -1 becomes 2. The
        // result is used only for accepted cases, so -4 is not looked up.
        const int at = c.idx < 0 ? 3 + c.idx : c.idx;
        // An accepted replacement sits at the same index with its new address. After a refusal the
        // address list must equal that of the untouched base.
        if (c.want.ok)
            EXPECT_EQ(set.pg()[at].addr(), c.addr) << what;
        else
            EXPECT_EQ(addrs(set), addrs(base)) << what;
    }
}

TEST(Programs, RemoveByIndex)
{
    Programs set(0, 0x10000);
    for (std::int64_t a : {0x0, 0x100, 0x200})
        ASSERT_TRUE(set.addProgram(prog(a, 0x10, 1)).ok);
    // Index 3 is one past the end and removes nothing. Then -1 takes away 0x200 and 0 takes away
    // 0x0, which leaves the middle program.
    EXPECT_FALSE(set.removeIndexProgram(3));
    EXPECT_TRUE(set.removeIndexProgram(-1));
    EXPECT_TRUE(set.removeIndexProgram(0));
    EXPECT_EQ(addrs(set), (std::vector<std::int64_t>{0x100}));
}

TEST(Programs, RaisingTheAlignmentDropsWhatNoLongerFits)
{
    Programs set(0, 0x1800);
    ASSERT_TRUE(set.addProgram(prog(0x0, 0x10, 1)).ok);
    ASSERT_TRUE(set.addProgram(prog(0x100, 0x10, 1)).ok);
    ASSERT_TRUE(set.addProgram(prog(0x1000, 0x10, 1)).ok);
    // Raising the alignment pads the programs already stored as well, so each has to be checked
    // again against its neighbours and the area end at 0x1800.
    set.setParam({.align = 0x1000});
    // 0x100 now overlaps the first program's padding; 0x1000 pads past the area end.
    ASSERT_EQ(addrs(set), (std::vector<std::int64_t>{0x0}));
    const Program &p = set.pg()[0];
    EXPECT_EQ(p.align(), 0x1000);
    EXPECT_EQ(p.getAlignSize(), 0x1000);
    // The checksum is recomputed with the new padding: 0x10 bytes of 0x11 give 0x110, 0xFF0
    // padding bytes of 0xFF give 0xFE010, together 0xFE120.
    EXPECT_EQ(p.crc(), 0x10u * 0x11 + 0xFF0u * 0xFF);
    EXPECT_EQ(set.align(), 0x1000);
}

TEST(Programs, LoweringTheAlignmentKeepsEveryProgram)
{
    Programs set(0, 0x10000);
    set.setParam({.align = 0x1000});
    ASSERT_TRUE(set.addProgram(prog(0x0, 0x10, 0x1000)).ok);
    ASSERT_TRUE(set.addProgram(prog(0x1000, 0x10, 0x1000)).ok);
    // The 0x10 data bytes now fill one alignment step exactly. No padding is left, so the checksum
    // falls back to the plain sum 0x110.
    set.setParam({.align = 0x10});
    ASSERT_EQ(set.getProgramNum(), 2);
    for (const Program &p : set.pg()) {
        EXPECT_EQ(p.getAlignSize(), 0x10);
        EXPECT_EQ(p.crc(), 0x10u * 0x11);
    }
    set.setParam({.align = 0});  // ignored
    EXPECT_EQ(set.align(), 0x10);
}

TEST(Programs, ShrinkingOrRaisingTheAreaDropsProgramsOutside)
{
    Programs set(0, 0xFF000);
    set.setParam({.align = 0x1000});
    for (std::int64_t a : {0x0, 0x3E000, 0x3F000, 0x80000})
        ASSERT_TRUE(set.addProgram(prog(a, 0x1000, 0x1000)).ok);
    // The program at 0x3E000 ends exactly at the new area end 0x3F000 and stays. The one at
    // 0x3F000 starts there and is dropped with everything above it.
    set.setParam({.size = 0x3F000});
    EXPECT_EQ(addrs(set), (std::vector<std::int64_t>{0x0, 0x3E000}));
    // A size of 0 and a negative address are both ignored, so the area keeps its former values.
    set.setParam({.size = 0});
    set.setParam({.addr = -1});
    EXPECT_EQ(set.size(), 0x3F000);
    EXPECT_EQ(set.addr(), 0);
    // The start moves but the size stays, giving [0x1000, 0x40000). The program at 0x0 now lies
    // below the area.
    set.setParam({.addr = 0x1000});
    EXPECT_EQ(addrs(set), (std::vector<std::int64_t>{0x3E000}));
    // Moving the area back does not restore a program that was dropped earlier.
    set.setParam({.addr = 0x0});
    EXPECT_EQ(set.getProgramNum(), 1);

    // Clearing removes the programs and resets the alignment to 1, but keeps the area's address
    // and size.
    set.clear();
    EXPECT_EQ(set.getProgramNum(), 0);
    EXPECT_EQ(set.align(), 1);
    EXPECT_EQ(set.addr(), 0);
    EXPECT_EQ(set.size(), 0x3F000);
}

TEST(Programs, ByteBlockRoundTrip)
{
    Programs set(0x100, 0x3F000);
    set.setParam({.er = true, .align = 0x1000});
    ASSERT_TRUE(set.addProgram(prog(0x1100, 0x123, 0x1000, 0x00)).ok);
    ASSERT_TRUE(set.addProgram(prog(0x100, 0x2, 0x1000, 0xAB)).ok);
    const Bytes block = set.getProgramsBytes();
    // A 14-byte header is followed by a 20-byte entry and the data for each program. Data is
    // stored without padding, so it takes 0x2 and 0x123 bytes.
    ASSERT_EQ(block.size(), 14u + 2 * 20 + 0x2 + 0x123);
    // Header fields are little-endian: area address 0x100, area size 0x3F000 and alignment 0x1000
    // in four bytes each, then one byte for `er` and one for the number of programs.
    EXPECT_EQ(Bytes(block.begin(), block.begin() + 14),
              bytesOf({0x00, 0x01, 0, 0, 0x00, 0xF0, 0x03, 0, 0x00, 0x10, 0, 0, 1, 2}));
    // First entry: address 0x100, size 2, checksum, CRC-32, alignment, data.
    EXPECT_EQ(Bytes(block.begin() + 14, block.begin() + 22), bytesOf({0x00, 0x01, 0, 0, 0x02, 0, 0, 0}));
    // Offset 34 is 14 + 20, the first data byte of the lower program, although that program was
    // added second.
    EXPECT_EQ(block[34], 0xAB);

    Bytes with_tail = block;
    // A byte beyond the block must be tolerated. `used` tells the caller where the block ended, so
    // other data can follow it.
    with_tail.push_back(0xEE);
    Programs read;
    const BlockRead r = read.setBytesToProgram(with_tail);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.used, block.size());
    EXPECT_EQ(read.addr(), 0x100);
    EXPECT_EQ(read.size(), 0x3F000);
    EXPECT_EQ(read.align(), 0x1000);
    EXPECT_TRUE(read.er());
    EXPECT_EQ(read.getProgramImage(), set.getProgramImage());
    EXPECT_EQ(read.getProgramDatas(), set.getProgramDatas());
    // Programs read from a byte block report 2 here, while those loaded from files through a
    // dictionary report 1.
    EXPECT_EQ(read.pg()[0].isProgram(), 2);
    EXPECT_EQ(read.getProgramsBytes(), block);
}

TEST(Programs, ByteBlockKeepsStoredChecksums)
{
    Programs set(0, 0x10000);
    Program p = prog(0x0, 0x4, 1);
    // These values do not match the data, whose four 0x11 bytes sum to 0x44. Reading the block
    // must hand them back as stored and not recompute them.
    p.setParam({.crc = 0x1234, .crc32 = 0x5678});
    ASSERT_TRUE(set.addProgram(p).ok);
    Programs read;
    ASSERT_TRUE(read.setBytesToProgram(set.getProgramsBytes()).ok);
    EXPECT_EQ(read.pg()[0].crc(), 0x1234u);
    EXPECT_EQ(read.pg()[0].crc32(), 0x5678u);
}

TEST(Programs, BadByteBlocksAreRefusedAndChangeNothing)
{
    Programs source(0, 0x10000);
    source.setParam({.align = 0x100});
    ASSERT_TRUE(source.addProgram(prog(0x0, 0x10, 0x100)).ok);
    ASSERT_TRUE(source.addProgram(prog(0x100, 0x10, 0x100)).ok);
    const Bytes good = source.getProgramsBytes();
    // Offset of the second entry: the header, the first entry and its 0x10 data bytes, 50 in all.
    const std::size_t entry2 = 14 + 20 + 0x10;

    // Overwrites bytes of a copy from offset `at`, so each case differs from the good block in one
    // field only.
    const auto patched = [&](std::size_t at, std::initializer_list<int> values) {
        Bytes b = good;
        for (int v : values)
            b[at++] = static_cast<std::uint8_t>(v);
        return b;
    };
    // Offsets 4, 8 and 13 hold the area size, alignment and program count; in an entry, +0 is the
    // address, +4 the size and +16 the alignment. Address 0x80 falls in the first program's
    // padding, which reaches 0xFF, and 0x10000 is the area end. Size 0x11 asks for one byte more
    // than the 0x10 that are left.
    const struct { const char *what; Bytes bytes; } cases[] = {
        {"no programs", patched(13, {0})},
        {"nine programs", patched(13, {9})},
        {"area size 0", patched(4, {0, 0, 0, 0})},
        {"alignment 0", patched(8, {0, 0, 0, 0})},
        {"entry size 0", patched(entry2 + 4, {0, 0, 0, 0})},
        {"entry alignment differs", patched(entry2 + 16, {0x00, 0x10, 0, 0})},
        {"entries overlap", patched(entry2, {0x80, 0, 0, 0})},
        {"entry outside the area", patched(entry2, {0x00, 0x00, 0x01, 0})},
        {"data longer than the block", patched(entry2 + 4, {0x11, 0, 0, 0})},
    };
    // The target has its own area and program, so a header or entry applied before the block is
    // fully checked would show up in `before`.
    Programs kept(0x10, 0x20);
    ASSERT_TRUE(kept.addProgram(prog(0x10, 0x4, 1)).ok);
    const Bytes before = kept.getProgramsBytes();
    for (const auto &c : cases) {
        EXPECT_FALSE(kept.setBytesToProgram(c.bytes).ok) << c.what;
        EXPECT_EQ(kept.getProgramsBytes(), before) << c.what;
    }
    // Cuts the block at every length from 0 to one byte short. The full block is accepted at the
    // end, so the cut alone causes each refusal.
    for (std::size_t n = 0; n < good.size(); ++n)
        EXPECT_FALSE(kept.setBytesToProgram(good.data(), n).ok) << "cut at " << n;
    EXPECT_EQ(kept.getProgramsBytes(), before);
    EXPECT_TRUE(kept.setBytesToProgram(good).ok);
}

TEST(Programs, DictionaryRoundTripThroughFiles)
{
    ImageFiles files;
    // The data's own address is 0x8000, yet the program is placed at 0x0 below: the address given
    // to the loader decides.
    const QString hex = files.write("a.hex", hexData(0x8000, {1, 2, 3}));
    const QString bin = files.write("b.bin", Bytes(0x1800, 0x42));
    Programs set(0, 0x3F000);
    set.setParam({.er = true, .align = 0x1000});
    ASSERT_TRUE(set.addProgram(fileProg(bin, 0x2000, 0x1000)).ok);
    ASSERT_TRUE(set.addProgram(fileProg(hex, 0x0, 0x1000)).ok);

    const nlohmann::ordered_json dict = set.getProgramDict();
    // Comparing the dumps also checks the key order and that the file pairs are sorted by address,
    // though the higher one was added first.
    EXPECT_EQ(dict.dump(), nlohmann::ordered_json({{"er_full", true},
                                                   {"file", {{0, set.pg()[0].name().toStdString()},
                                                             {0x2000, set.pg()[1].name().toStdString()}}}})
                               .dump());
    // The dictionary holds only the `er` flag and the address and path pairs. Area and alignment
    // must be set on the reader beforehand for the images to match.
    Programs read(0, 0x3F000);
    read.setParam({.align = 0x1000});
    ASSERT_TRUE(read.setDictToProgram(dict));
    EXPECT_TRUE(read.er());
    EXPECT_EQ(read.getProgramImage(), set.getProgramImage());
    EXPECT_EQ(read.pg()[1].getAbsName(), QFileInfo(bin).absoluteFilePath());
    EXPECT_EQ(read.pg()[0].isProgram(), 1);
}

TEST(Programs, DictionarySkipsFilesThatDoNotLoadOrFit)
{
    ImageFiles files;
    const QString a = files.write("a.bin", Bytes(0x10, 1));
    const QString b = files.write("b.bin", Bytes(0x10, 2));
    // Only 0x0 and 0x2000 can stay. 0x1000 names a file that does not exist, 0x10 lies in the
    // first program's padding, which reaches 0xFFF, and 0x40000 is past the area end at 0x3F000.
    // One bad entry does not reject the others.
    const nlohmann::ordered_json dict = {
        {"file", {{0x0, a.toStdString()}, {0x1000, files.path("gone.bin").toStdString()},
                  {0x10, b.toStdString()}, {0x2000, b.toStdString()}, {0x40000, a.toStdString()}}},
        {"er_full", "yes"},
    };
    Programs set(0, 0x3F000);
    set.setParam({.er = true, .align = 0x1000});
    ASSERT_TRUE(set.setDictToProgram(dict));
    EXPECT_EQ(addrs(set), (std::vector<std::int64_t>{0x0, 0x2000}));
    EXPECT_FALSE(set.er());  // not a boolean: the new set's default
    EXPECT_EQ(set.pg()[0].getAlignSize(), 0x1000);
    EXPECT_EQ(set.pg()[0].crc(), 0x10u + 0xFF0u * 0xFF);
}

TEST(Programs, MalformedDictionaryChangesNothing)
{
    ImageFiles files;
    const std::string a = files.write("a.bin", Bytes(0x10, 1)).toStdString();
    using J = nlohmann::ordered_json;
    // Wrong structure is refused as a whole, unlike a file that cannot be loaded. In the fourth
    // case a good pair comes before the bad entry, so applying pairs while still checking them
    // would change the set.
    const J cases[] = {
        J::array(),
        J{{"er_full", true}},
        J{{"file", "a.bin"}},
        J{{"file", {{0, a}, "a.bin"}}},
        J{{"file", {{0, a, 1}}}},
        J{{"file", {{-1, a}}}},
        J{{"file", {{0.5, a}}}},
        J{{"file", {{0, 7}}}},
    };
    Programs set(0, 0x10000);
    ASSERT_TRUE(set.addProgram(prog(0x100, 0x10, 1)).ok);
    for (const J &dict : cases) {
        EXPECT_FALSE(set.setDictToProgram(dict)) << dict.dump();
        EXPECT_EQ(addrs(set), (std::vector<std::int64_t>{0x100})) << dict.dump();
    }
    // An empty file list is well formed, so it succeeds and replaces the old program with none.
    EXPECT_TRUE(set.setDictToProgram(J{{"file", J::array()}}));
    EXPECT_EQ(set.getProgramNum(), 0);
}

TEST(Programs, CheckReloadsChangedFilesAndDropsLostOnes)
{
    ImageFiles files;
    Programs set(0, 0x10000);
    // checkProgram() returns 0 for a set that was empty to begin with, 1 when programs remain and
    // -1 when the check removed the last one.
    EXPECT_EQ(set.checkProgram(), 0);
    set.setParam({.align = 0x1000});

    const QString grows = files.write("grows.bin", Bytes(0x10, 1));
    const QString changes = files.write("changes.bin", Bytes(0x10, 2));
    const QString gone = files.write("gone.bin", Bytes(0x10, 3));
    for (const char *name : {"grows.bin", "changes.bin", "gone.bin"})
        files.touch(name, 100);
    ASSERT_TRUE(set.addProgram(fileProg(grows, 0x0, 0x1000)).ok);
    ASSERT_TRUE(set.addProgram(prog(0x1000, 0x10, 0x1000)).ok);  // from a project file
    ASSERT_TRUE(set.addProgram(fileProg(changes, 0x4000, 0x1000)).ok);
    ASSERT_TRUE(set.addProgram(fileProg(gone, 0x6000, 0x1000)).ok);

    EXPECT_EQ(set.checkProgram(), 1);  // nothing changed
    EXPECT_EQ(set.getProgramNum(), 4);

    // Size 0x1001 rounds up to 0x2000, so the reloaded program would cover [0x0, 0x2000). It is
    // the one dropped, not the neighbour it runs into.
    files.write("grows.bin", Bytes(0x1001, 1));  // now overlaps the program at 0x1000
    files.write("changes.bin", Bytes(0x20, 5));
    files.touch("grows.bin", 10);
    files.touch("changes.bin", 10);
    QFile::remove(gone);
    EXPECT_EQ(set.checkProgram(), 1);
    ASSERT_EQ(addrs(set), (std::vector<std::int64_t>{0x1000, 0x4000}));
    const Program &changed = set.pg()[1];
    EXPECT_EQ(changed.data(), Bytes(0x20, 5));
    // Built from the same bytes and alignment, this gives the checksums the reloaded program must
    // have, padding included.
    Program fresh = prog(0x4000, 0x20, 0x1000, 5);
    EXPECT_EQ(changed.crc(), fresh.crc());
    EXPECT_EQ(changed.crc32(), fresh.crc32());

    QFile::remove(changes);
    EXPECT_EQ(set.checkProgram(), 1);  // the project-file program stays
    EXPECT_EQ(addrs(set), (std::vector<std::int64_t>{0x1000}));
}

TEST(Programs, CheckReportsWhenNoProgramIsLeft)
{
    ImageFiles files;
    const QString path = files.write("fw.hex", hexData(0, {1}));
    Programs set(0, 0x10000);
    ASSERT_TRUE(set.addProgram(fileProg(path, 0, 1)).ok);
    // Without an index the directory comes from a stored program's file. Once the set is empty the
    // result is an empty string.
    EXPECT_EQ(set.getIndexProgramDir(), QFileInfo(path).absolutePath());
    QFile::remove(path);
    EXPECT_EQ(set.checkProgram(), -1);
    EXPECT_EQ(set.getProgramNum(), 0);
    EXPECT_TRUE(set.getIndexProgramDir().isEmpty());
}

TEST(Programs, ElfAndSrecordFilesLoadFromTheDictionaryAndReloadBeforeADownload)
{
    ImageFiles files;
    const QString elf = files.write("fw.elf", ElfBuilder(true).load(0x8000, {1, 2}).build());
    // Count 05 covers two address bytes, two data bytes and the checksum. 05 + 00 + 00 + AB + CD =
    // 0x17D, and the complement of 0x7D is 82.
    const QString srec = files.write("table.S19", std::string("S1050000ABCD82\nS9030000FC\n"));
    files.touch("fw.elf", 100);
    files.touch("table.S19", 100);
    Programs set(0, 0x10000);
    set.setParam({.align = 0x1000});
    ASSERT_TRUE(set.setDictToProgram({{"file", {{0x0, elf.toStdString()}, {0x2000, srec.toStdString()}}}}));
    ASSERT_EQ(addrs(set), (std::vector<std::int64_t>{0x0, 0x2000}));
    EXPECT_EQ(set.pg()[0].data(), bytesOf({1, 2}));
    EXPECT_EQ(set.pg()[1].data(), bytesOf({0xAB, 0xCD}));

    // A rebuilt ELF is read again; an S-record file now broken is dropped.
    files.write("fw.elf", ElfBuilder(false).load(0x8000, {7, 7, 7}).build());
    // Only the checksum changes, from 82 to 83. The file still exists, so its failure to parse is
    // what removes the program.
    files.write("table.S19", std::string("S1050000ABCD83\nS9030000FC\n"));
    files.touch("fw.elf", 10);
    files.touch("table.S19", 10);
    EXPECT_EQ(set.checkProgram(), 1);
    ASSERT_EQ(addrs(set), (std::vector<std::int64_t>{0x0}));
    EXPECT_EQ(set.pg()[0].data(), bytesOf({7, 7, 7}));
    // The reload must also redo the padded checksum, now for three bytes where there were two.
    EXPECT_EQ(set.pg()[0].crc(), prog(0, 3, 0x1000, 7).crc());
}
