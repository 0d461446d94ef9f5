/*
 * Checks Program, which holds one image with its address, alignment, fill value, checksums and the
 * file it came from. Loading and naming are separate steps: loadProgramFile brings in the data,
 * setName records the path, format and file time, and reloading or saving needs that name. A
 * failed load resets the record, while a failed setName clears only the file details. Padding up
 * to the alignment is worked out on request and counts in the checksums, but is not part of the
 * stored data or the saved file.
 */
#include "project/program.h"

#include "image_files.h"
#include "project/program_crc.h"
#include "project/program_file_limit.h"
#include "vkr386x/chip_type.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

namespace {

// Gives a reference value computed apart from ProgramCrc.
std::uint32_t zlibCrc(const Bytes &b)
{
    return static_cast<std::uint32_t>(::crc32(0, b.data(), static_cast<uInt>(b.size())));
}

Bytes readAll(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    const QByteArray b = f.readAll();
    return Bytes(b.begin(), b.end());
}

} // namespace

TEST(Program, PaddingEndsOnTheAlignment)
{
    // The end address is what gets aligned, not the size. In the first row 0x1000 + 0x1234 =
    // 0x2234 is padded by 0xDCC to reach 0x3000. In the second the data starts at 0x100, so 0xF00
    // bytes in all reach 0x1000. An empty program gets no padding.
    const struct { std::int64_t addr, size, align, padding, align_size; } cases[] = {
        {0x1000, 0x1234, 0x1000, 0xDCC, 0x2000},
        {0x100, 0x10, 0x1000, 0xEF0, 0xF00},
        {0x0, 0x1000, 0x1000, 0, 0x1000},
        {0xFFF, 0x1, 0x1000, 0, 0x1},
        {0x5, 0x3, 1, 0, 0x3},
        {0x1000, 0, 0x1000, 0, 0},
    };
    for (const auto &c : cases) {
        const Program p({.addr = c.addr, .size = c.size, .data = Bytes(c.size, 1), .align = c.align});
        EXPECT_EQ(p.getPaddingSize(), c.padding) << std::hex << c.addr << " " << c.size;
        EXPECT_EQ(p.getAlignSize(), c.align_size) << std::hex << c.addr << " " << c.size;
        EXPECT_EQ(p.getAlignData().size(), static_cast<std::size_t>(c.align_size));
    }
}

TEST(Program, AlignedDataAndChecksumsIncludeThePadding)
{
    Bytes data(0x10, 0x5A);
    data[0] = 0x00;
    for (int def : {0xFF, 0x00}) {
        Program p({.addr = 0x100, .size = 0x10, .data = data, .align = 0x1000, .def = def});
        Bytes aligned = data;
        // The data ends at 0x110 and is padded to 0x1000, which makes 0xF00 bytes, 0xEF0 of them
        // fill.
        aligned.resize(0xF00, static_cast<std::uint8_t>(def));
        EXPECT_EQ(p.getAlignData(), aligned);
        ASSERT_TRUE(p.resetProgramCrc());
        // A zero byte counts as 256 in the checksum, so the padding adds more with fill 0x00 than
        // with 0xFF.
        const std::uint32_t fill = def == 0 ? 256 : 255;
        EXPECT_EQ(p.crc(), 256u + 15 * 0x5Au + 0xEF0 * fill) << def;
        EXPECT_EQ(p.crc32(), zlibCrc(aligned)) << def;
    }
    // zlib.crc32(bytes([0x5A] * 16) + bytes([0xFF]) * 0xEF0)
    Program p({.addr = 0x100, .size = 0x10, .data = Bytes(0x10, 0x5A), .align = 0x1000});
    // No fill value is given here, so the expected CRC also fixes the default of 0xFF.
    p.resetProgramCrc();
    EXPECT_EQ(p.crc32(), 0xF1A67BDEu);
}

TEST(Program, ChecksumsNeedData)
{
    // Both checksums start nonzero, which shows that a refused reset leaves the old values instead
    // of clearing them.
    Program p({.crc = 5, .crc32 = 6, .align = 0x1000});
    EXPECT_FALSE(p.resetProgramCrc());
    EXPECT_EQ(p.crc(), 5u);
    EXPECT_EQ(p.crc32(), 6u);
    EXPECT_EQ(p.isProgram(), 0);
    EXPECT_TRUE(p.getAlignData().empty());
}

TEST(Program, SetParamIgnoresValuesOutOfRange)
{
    // Each entry sets one field just outside or well outside its range; 0x100000000 is the first
    // value that does not fit in 32 bits. Fields that an entry leaves out must keep their values
    // as well.
    const ProgramParam bad[] = {
        {.addr = -1}, {.addr = 0x100000000}, {.size = -1}, {.crc = -1}, {.crc32 = 0x100000000},
        {.align = 0}, {.align = -4096}, {.def = 256}, {.def = -1},
    };
    for (const auto &param : bad) {
        Program p({.addr = 0x10, .size = 2, .crc = 3, .crc32 = 4, .align = 8, .def = 9});
        p.setParam(param);
        EXPECT_EQ(p.addr(), 0x10);
        EXPECT_EQ(p.size(), 2);
        EXPECT_EQ(p.crc(), 3u);
        EXPECT_EQ(p.crc32(), 4u);
        EXPECT_EQ(p.align(), 8);
        EXPECT_EQ(p.def(), 9);
    }
}

TEST(Program, LoadsHexAtTheAskedAddressAndReportsItsOwn)
{
    ImageFiles files;
    const QString path = files.write("fw.hex", hexData(0x8000, {1, 2, 3}) + hexEnd());
    Program p({.addr = 0x2000, .crc = 7, .align = 0x1000});
    // The address argument decides where the data goes, replacing the 0x2000 set before. The
    // 0x8000 from the file is only reported in the result.
    const ProgramLoad r = p.loadProgramFile(path, 0x1000);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.start, 0x8000);
    EXPECT_EQ(r.size, 3);
    EXPECT_EQ(p.addr(), 0x1000);
    EXPECT_EQ(p.data(), bytesOf({1, 2, 3}));
    EXPECT_EQ(p.crc(), 7u);  // loading leaves the checksums alone
    EXPECT_TRUE(p.name().isEmpty());
    // isProgram gives 2 for data without a recorded file, 1 for data with one and 0 without data.
    EXPECT_EQ(p.isProgram(), 2);

    Program kept({.addr = 0x2000});
    // Without an address argument the program keeps the address it has.
    ASSERT_TRUE(kept.loadProgramFile(path).ok);
    EXPECT_EQ(kept.addr(), 0x2000);

    Program empty;
    // A file of address and end records only loads successfully but leaves the program empty, so
    // ok does not promise any data.
    ASSERT_TRUE(empty.loadProgramFile(files.write("none.hex", hexLinear(1) + hexEnd()), 0x1000).ok);
    EXPECT_EQ(empty.isProgram(), 0);
    EXPECT_EQ(empty.getAlignSize(), 0);
}

TEST(Program, ExtensionChoosesTheLoader)
{
    ImageFiles files;
    // The record is 16 characters of text for 2 data bytes, so the loaded size shows whether it
    // was parsed as HEX or taken raw.
    const std::string text = hexData(0, {0xAA, 0xBB});
    const struct { const char *name; std::int64_t size; } cases[] = {
        {"fw.hex", 2}, {"FW.HEX", 2}, {"fw.Hex", 2},
        {"fw.txt", static_cast<std::int64_t>(text.size())},
        {"fw", static_cast<std::int64_t>(text.size())},
        {"fw.bin", static_cast<std::int64_t>(text.size())},
    };
    for (const auto &c : cases) {
        Program p;
        const ProgramLoad r = p.loadProgramFile(files.write(c.name, text), 0x300);
        ASSERT_TRUE(r.ok) << c.name;
        EXPECT_EQ(r.size, c.size) << c.name;
        EXPECT_EQ(p.size(), c.size) << c.name;
        // A size of 2 marks the HEX cases, which report the record's own address 0. Raw files
        // report the address asked for.
        EXPECT_EQ(r.start, c.size == 2 ? 0 : 0x300) << c.name;
    }
}

TEST(Program, FailedLoadClearsTheWholeRecord)
{
    ImageFiles files;
    const QString bad_hex = files.write("bad.hex", std::string(":0100000001FF\n"));
    const QString big_bin = files.write("big.bin", Bytes(PROGRAM_FILE_MAX_SIZE + 1, 0));
    // Three ways to fail: a wrong checksum, one byte above the size limit and a path that does not
    // exist.
    for (const QString &path : {bad_hex, big_bin, files.path("missing.bin")}) {
        // Every field set here differs from its default, so the checks below can tell a reset from
        // a value left in place. Alignment goes back to 1 and the fill value to 0xFF.
        Program p({.addr = 0x100, .size = 1, .crc = 1, .data = Bytes{1}, .align = 0x1000, .def = 0});
        EXPECT_FALSE(p.loadProgramFile(path, 0x100).ok) << path.toStdString();
        EXPECT_EQ(p.addr(), 0);
        EXPECT_EQ(p.size(), 0);
        EXPECT_EQ(p.crc(), 0u);
        EXPECT_TRUE(p.data().empty());
        EXPECT_EQ(p.align(), 1);
        EXPECT_EQ(p.def(), 0xFF);
    }
}

TEST(Program, OnlyRegularFilesAreRead)
{
    ImageFiles files;
    ASSERT_EQ(::mkfifo(files.path("pipe.bin").toLocal8Bit().constData(), 0600), 0);
    ASSERT_EQ(::mkfifo(files.path("pipe.hex").toLocal8Bit().constData(), 0600), 0);
    // A directory with a program extension must be refused by its type, since its name looks
    // right.
    QDir(files.path("")).mkdir("dir.hex");
    for (const char *name : {"pipe.bin", "pipe.hex", "dir.hex"}) {
        Program p;
        EXPECT_FALSE(p.loadProgramFile(files.path(name)).ok) << name;
    }
    Program p;
    // Reading this device never reaches an end, so a loader that read until end of file would not
    // return.
    EXPECT_FALSE(p.loadProgramFile("/dev/zero").ok);
}

TEST(Program, LargestImageFitsTheLargestChip)
{
    std::int64_t largest = 0;
    // Takes the largest flash size in the chip table. The limit must equal it, so adding a chip
    // with more flash also means raising PROGRAM_FILE_MAX_SIZE.
    for (const ChipDescription &chip : vkr386x_types())
        largest = std::max<std::int64_t>(largest, chip.flash.value().at(MemParamIndex::size_index));
    EXPECT_EQ(PROGRAM_FILE_MAX_SIZE, largest);

    ImageFiles files;
    Program p;
    // A file of exactly the limit still loads; one byte more fails in the test above.
    EXPECT_TRUE(p.loadProgramFile(files.write("max.bin", Bytes(PROGRAM_FILE_MAX_SIZE, 1))).ok);
}

TEST(Program, NameRecordsTimeFormatAndPath)
{
    ImageFiles files;
    const QString path = files.write("Fw.HEX", hexData(0, {1}));
    // Moves the file time an hour back, so a recorded time taken from the clock instead of the
    // file would be noticed.
    files.touch("Fw.HEX", 3600);
    Program p({.size = 1, .data = Bytes{1}});
    ASSERT_TRUE(p.setName(path));
    // The format is stored in lower case although the file is named Fw.HEX.
    EXPECT_EQ(p.fmt(), QString(".hex"));
    EXPECT_EQ(p.getAbsName(), QFileInfo(path).absoluteFilePath());
    EXPECT_TRUE(QFileInfo(p.name()).isRelative());
    // The time is kept in seconds as a double, with the milliseconds as its fraction.
    EXPECT_DOUBLE_EQ(p.mt(), QFileInfo(path).lastModified().toMSecsSinceEpoch() / 1000.0);
    EXPECT_EQ(p.isProgram(), 1);

    // A path that does not exist clears the name, format and time but leaves the data, so
    // isProgram goes from 1 to 2.
    EXPECT_FALSE(p.setName(files.path("gone.hex")));
    EXPECT_TRUE(p.name().isEmpty());
    EXPECT_TRUE(p.fmt().isEmpty());
    EXPECT_EQ(p.mt(), 0.0);
    EXPECT_TRUE(p.getAbsName().isEmpty());
    EXPECT_EQ(p.data(), Bytes{1});
    EXPECT_EQ(p.isProgram(), 2);
}

TEST(Program, ReloadFollowsTheFileTime)
{
    ImageFiles files;
    const QString path = files.write("fw.bin", bytesOf({1, 2}));
    // File times are set by hand, 100 and then 50 seconds ago, because two quick writes could
    // otherwise carry the same time and the change would go unnoticed.
    files.touch("fw.bin", 100);
    Program p({.align = 0x10});
    EXPECT_FALSE(p.reloadProgramFile().ok);  // no file yet
    ASSERT_TRUE(p.loadProgramFile(path, 0x40).ok);
    ASSERT_TRUE(p.setName(path));
    const double mt = p.mt();

    // The file time still equals the recorded one, so the call succeeds without reporting a
    // change.
    ProgramReload r = p.reloadProgramFile();
    EXPECT_TRUE(r.ok);
    EXPECT_FALSE(r.changed);

    files.write("fw.bin", bytesOf({3, 4, 5}));
    files.touch("fw.bin", 50);
    r = p.reloadProgramFile();
    ASSERT_TRUE(r.ok);
    ASSERT_TRUE(r.changed);
    EXPECT_TRUE(r.load.ok);
    // The reload puts the data at the address the program already has, which for a raw file is
    // also the start it reports.
    EXPECT_EQ(r.load.start, 0x40);
    EXPECT_EQ(p.data(), bytesOf({3, 4, 5}));
    EXPECT_EQ(p.addr(), 0x40);
    EXPECT_EQ(p.mt(), mt);  // the recorded time stays

    QFile::remove(path);
    EXPECT_FALSE(p.reloadProgramFile().ok);
}

TEST(Program, ReloadOfABrokenFileClearsTheRecord)
{
    ImageFiles files;
    const QString path = files.write("fw.hex", hexData(0, {1}));
    files.touch("fw.hex", 100);
    Program p;
    ASSERT_TRUE(p.loadProgramFile(path).ok);
    ASSERT_TRUE(p.setName(path));
    files.write("fw.hex", std::string("garbage"));
    files.touch("fw.hex", 10);
    // The result has three levels: ok says the file was found, changed that its time differs, and
    // load.ok that the new content was readable. A caller must look at load.ok too, because the
    // old data is gone when it is false.
    const ProgramReload r = p.reloadProgramFile();
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.changed);
    EXPECT_FALSE(r.load.ok);
    EXPECT_EQ(p.isProgram(), 0);
}

TEST(Program, SaveToBinFileWritesBesideTheSourceButNeverOverIt)
{
    ImageFiles files;
    // Only the last extension is replaced, so fw.v2.hex becomes fw.v2.bin and the inner dot stays.
    const QString hex = files.write("fw.v2.hex", hexData(0, {1, 2, 3}));
    Program p({.align = 0x1000});
    ASSERT_TRUE(p.loadProgramFile(hex).ok);
    EXPECT_FALSE(p.saveToBinFile());  // no name yet
    ASSERT_TRUE(p.setName(hex));
    ASSERT_TRUE(p.saveToBinFile());
    EXPECT_EQ(readAll(files.path("fw.v2.bin")), bytesOf({1, 2, 3}));  // unpadded

    // For a source that is itself a .bin file, the target would be the source. The upper-case name
    // must be refused as well, even where file names are case-sensitive.
    for (const char *name : {"fw.bin", "FW.BIN"}) {
        const Bytes original = bytesOf({9, 8, 7});
        const QString bin = files.write(name, original);
        Program b;
        ASSERT_TRUE(b.loadProgramFile(bin).ok);
        ASSERT_TRUE(b.setName(bin));
        // Changes the data in memory, so that a write over the source would show up as different
        // bytes.
        b.setParam({.size = 1, .data = Bytes{0}});
        EXPECT_FALSE(b.saveToBinFile()) << name;
        EXPECT_EQ(readAll(bin), original) << name;
    }
}

TEST(Program, SaveToBinFileRefusesALinkToItsSource)
{
    ImageFiles files;
    const QString hex = files.write("fw.hex", hexData(0, {1}));
    // The target name fw.bin exists as a link to fw.hex. Comparing names would see two files, but
    // writing through the link would replace the HEX text with raw bytes.
    ASSERT_TRUE(QFile::link(hex, files.path("fw.bin")));
    Program p;
    ASSERT_TRUE(p.loadProgramFile(hex).ok);
    ASSERT_TRUE(p.setName(hex));
    EXPECT_FALSE(p.saveToBinFile());
    const std::string text = hexData(0, {1});
    EXPECT_EQ(readAll(hex), Bytes(text.begin(), text.end()));
}
