// Program files written by the installed compiler and binutils, read by our
// readers and compared with the same image read from Intel HEX.

#include "project/elf_file.h"
#include "project/hex_file.h"
#include "project/srec_file.h"

#include "image_files.h"

#include <QProcess>
#include <gtest/gtest.h>

namespace {

// Runs a tool to its end; the output explains a failure.
::testing::AssertionResult run(const QString &program, const QStringList &args)
{
    QProcess p;
    // Puts error output into the same stream, so the one readAll below also holds the tool's
    // messages.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    // The wait also returns false when the tool could not be started; there is no output then, and
    // errorString gives the reason. The exit code means something only after a normal exit, so the
    // exit status is checked first.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return ::testing::AssertionFailure() << program.toStdString() << " " << args.join(' ').toStdString()
                                             << ": " << p.readAll().toStdString() << p.errorString().toStdString();
    return ::testing::AssertionSuccess();
}

// Two read-only sections in flash at chosen addresses, initialised data
// that runs in RAM but is stored in flash behind them, and zeroed data.
const char SOURCE[] = R"(
__attribute__((section(".vectors"), used)) const unsigned char vectors[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
__attribute__((section(".table"), used)) const unsigned char table[] = {0xA0, 0xA1, 0xA2, 0x00};
unsigned char state[] = {0xD0, 0xD1};
unsigned char zeroed[64];
)";
// Each section gets its own load segment. The initialised data have the run address 0x20000000 but
// the load address 0x3100, just behind the table, while .bss stores no bytes in the file.
// Discarding the rest keeps sections the compiler adds, such as comments and notes, out of the
// image.
const char LINKER_SCRIPT[] = R"(
PHDRS { vectors PT_LOAD; table PT_LOAD; data PT_LOAD; }
SECTIONS {
  .vectors 0x1000 : { KEEP(*(.vectors)) } :vectors
  .table 0x3000 : { KEEP(*(.table)) } :table
  .data 0x20000000 : AT(0x3100) { *(.data) } :data
  .bss (NOLOAD) : { *(.bss) *(COMMON) } :data
  /DISCARD/ : { *(*) }
}
)";

} // namespace

TEST(ToolchainImage, CompiledElfMatchesItsHexAndSrecords)
{
    // Builds the same program as a 32-bit and as a 64-bit ELF file, whose headers are laid out
    // differently. Both must give the same bytes.
    for (const char *width : {"-m32", "-m64"}) {
        SCOPED_TRACE(width);
        ImageFiles files;
        const QString source = files.write("prog.c", std::string(SOURCE));
        const QString script = files.write("link.ld", std::string(LINKER_SCRIPT));
        const QString elf = files.path("prog.elf");
        // Without libraries and build ID, only the sections of the source and the script are left
        // to place.
        ASSERT_TRUE(run("gcc", {width, "-nostdlib", "-static", "-fno-pic", "-Wl,--build-id=none", "-T", script,
                                "-o", elf, source}));
        // Both conversions start from the same ELF file, and objcopy writes load addresses, so the
        // three files describe one image.
        ASSERT_TRUE(run("objcopy", {"-O", "ihex", elf, files.path("prog.hex")}));
        ASSERT_TRUE(run("objcopy", {"-O", "srec", elf, files.path("prog.s19")}));

        const ElfLoad from_elf = ElfFile::loadFile(elf);
        ASSERT_TRUE(from_elf.ok) << ElfFile::errorText(from_elf.error).toStdString();
        // The data are stored at their load address, not where they run.
        Bytes expected(0x3102 - 0x1000, 0xFF);
        // Offsets count from 0x1000: the table at 0x3000 lands at 0x2000 and the data at 0x3100 at
        // 0x2100. The image ends at 0x3102, right after the two data bytes, so the 64 zeroed bytes
        // must not lengthen it.
        const Bytes vectors{1, 2, 3, 4, 5, 6, 7, 8, 9};
        std::copy(vectors.begin(), vectors.end(), expected.begin());
        const Bytes rest{0xA0, 0xA1, 0xA2, 0x00};
        std::copy(rest.begin(), rest.end(), expected.begin() + 0x2000);
        expected[0x2100] = 0xD0, expected[0x2101] = 0xD1;
        EXPECT_EQ(from_elf.start, 0x1000);
        EXPECT_EQ(from_elf.data, expected);

        const HexLoad from_hex = HexFile::loadFile(files.path("prog.hex"));
        const SrecLoad from_srec = SrecFile::loadFile(files.path("prog.s19"));
        ASSERT_TRUE(from_hex.ok);
        ASSERT_TRUE(from_srec.ok) << SrecFile::errorText(from_srec.error).toStdString();
        // The ELF image has been checked against bytes written by hand, so it can serve as the
        // reference for the other two readers.
        EXPECT_EQ(from_hex.start, from_elf.start);
        EXPECT_EQ(from_hex.data, from_elf.data);
        EXPECT_EQ(from_srec.start, from_elf.start);
        EXPECT_EQ(from_srec.data, from_elf.data);
    }
}

TEST(ToolchainImage, SrecordsFromObjcopyMatchTheirHexSource)
{
    // Start addresses that make objcopy write S1, S2 and S3 records.
    const struct { std::uint16_t high; std::vector<const char *> options; } cases[] = {
        {0x0000, {}},
        {0x0002, {}},
        {0x0800, {}},
        {0x0000, {"--srec-forceS3", "--srec-len=64"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.high);
        ImageFiles files;
        std::string text = hexLinear(c.high);
        // Makes 128 records from 0x100 to 0x8FF. The short one at 0x400 leaves the 13 bytes from
        // 0x403 to 0x40F unset.
        for (std::uint16_t offset = 0x100; offset < 0x900; offset += 16) {
            Bytes record(offset == 0x400 ? 3 : 16);  // one short record leaves a gap
            for (std::size_t i = 0; i < record.size(); ++i)
                record[i] = static_cast<std::uint8_t>(offset * 3 + i);
            text += hexData(offset, record);
        }
        // A single byte beyond the next 64 KiB boundary makes the addresses cross it. With a high
        // part of 0 it lies at 0x10010, so the image spans 0xFF11 bytes, most of them fill.
        text += hexLinear(c.high + 1) + hexData(0x10, {0x55}) + hexEnd();
        const QString hex = files.write("image.hex", text);
        // The formats are named outright, and the options of the case go in before the two file
        // names.
        QStringList args{"-I", "ihex", "-O", "srec"};
        for (const char *option : c.options)
            args << option;
        ASSERT_TRUE(run("objcopy", args << hex << files.path("image.srec")));

        // Reads the very file that objcopy was given, so a difference can come from the conversion
        // or from either reader. Both loads use their default fill, which has to be the same for
        // the gaps to compare equal.
        const HexLoad from_hex = HexFile::loadFile(hex);
        const SrecLoad from_srec = SrecFile::loadFile(files.path("image.srec"));
        ASSERT_TRUE(from_hex.ok);
        ASSERT_TRUE(from_srec.ok) << SrecFile::errorText(from_srec.error).toStdString() << " line " << from_srec.line;
        // Worked out from the case itself, so the two readers cannot merely agree on a wrong
        // start: a high part of 2 gives 0x20100.
        EXPECT_EQ(from_srec.start, (std::int64_t(c.high) << 16) + 0x100);
        EXPECT_EQ(from_srec.start, from_hex.start);
        EXPECT_EQ(from_srec.data, from_hex.data);
    }
}
