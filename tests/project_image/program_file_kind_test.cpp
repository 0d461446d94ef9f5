/*
 * Checks how the kind of a program file is chosen and that Program loads each kind. The content
 * comes first: a full ELF magic wins over the name, and otherwise the extension decides without
 * regard to case, with raw binary for the rest. The tests then follow the choice through
 * Program::loadProgramFile, for the loaded data as well as for the reason given on refusal. The
 * last one ties the dialog filters and the plain extension list to the same table of file types.
 */
#include "project/program.h"
#include "project/program_file_kind.h"
#include "project/project_param.h"

#include "elf_builder.h"
#include "image_files.h"

#include <gtest/gtest.h>

namespace {

// The segments leave one gap at 0x4002, so the loaded image is 1, 2, 0xFF, 3 from 0x4000.
const Bytes ELF = ElfBuilder(false).load(0x4000, {1, 2}).load(0x4003, {3}).build();
// One S1 record of 0xAB 0xCD at 0x0200, then the end record.
const std::string SREC = "S1050200ABCD80\nS9030000FC\n";

} // namespace

TEST(ProgramFileKind, MagicNumberFirstThenTheExtension)
{
    ImageFiles files;
    // Content of a single zero byte leaves the decision to the name. Three of the four magic bytes
    // are not enough, so that fw.bin stays raw binary.
    const struct { const char *name; Bytes content; ProgramFileKind kind; } cases[] = {
        {"fw.elf", ELF, ProgramFileKind::elf},
        {"fw.bin", ELF, ProgramFileKind::elf},   // renamed: still never raw bytes
        {"fw.hex", ELF, ProgramFileKind::elf},
        {"fw", ELF, ProgramFileKind::elf},
        {"fw.AXF", {0}, ProgramFileKind::elf},   // named as ELF: read as ELF, and refused
        {"fw.out", {0}, ProgramFileKind::elf},
        {"fw.Hex", {0}, ProgramFileKind::hex},
        {"fw.s19", {0}, ProgramFileKind::srec},
        {"fw.S28", {0}, ProgramFileKind::srec},
        {"fw.s37", {0}, ProgramFileKind::srec},
        {"fw.SREC", {0}, ProgramFileKind::srec},
        {"fw.mot", {0}, ProgramFileKind::srec},
        {"fw.bin", {0x7F, 'E', 'L'}, ProgramFileKind::bin},
        {"fw.txt", {0}, ProgramFileKind::bin},
        {"fw", {0}, ProgramFileKind::bin},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(programFileKindOf(files.write(c.name, c.content)), c.kind);
    }
}

TEST(ProgramFileKind, ProgramLoadsEveryKindAndReportsTheFileStart)
{
    ImageFiles files;
    // Formats that carry addresses report their own start, such as 0x4000 for the ELF content
    // named fw.bin. Raw bytes have none, so fw.dat reports the address passed in.
    const struct { const char *name; QByteArray content; std::int64_t start; Bytes data; } cases[] = {
        {"fw.bin", QByteArray(reinterpret_cast<const char *>(ELF.data()), static_cast<qsizetype>(ELF.size())),
         0x4000, {1, 2, 0xFF, 3}},
        {"fw.S19", QByteArray::fromStdString(SREC), 0x200, {0xAB, 0xCD}},
        {"fw.mot", QByteArray::fromStdString(SREC), 0x200, {0xAB, 0xCD}},
        {"fw.hex", QByteArray::fromStdString(hexData(0x300, {7})), 0x300, {7}},
        {"fw.dat", QByteArray("\x01\x02", 2), 0x1000, {1, 2}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Program p({.align = 0x1000});
        const ProgramLoad r = p.loadProgramFile(files.write(c.name, c.content), 0x1000);
        ASSERT_TRUE(r.ok) << r.reason.toStdString();
        EXPECT_TRUE(r.reason.isEmpty());
        EXPECT_EQ(r.start, c.start);
        EXPECT_EQ(r.size, static_cast<std::int64_t>(c.data.size()));
        // As with HEX, the data go where the caller asked; the start is only reported.
        EXPECT_EQ(p.addr(), 0x1000);
        EXPECT_EQ(p.data(), c.data);
    }
}

TEST(ProgramFileKind, RefusalsSayWhy)
{
    ImageFiles files;
    Bytes big_endian = ELF;
    // Byte 5 of an ELF file holds the byte order, and 2 means big-endian. The rest of the image
    // stays little-endian, since this byte alone must cause the refusal.
    big_endian[5] = 2;
    // The end record with its newline is 11 characters long, so dropping them leaves one sound S1
    // line and no end. Unlike HEX, an S-record file without its end record is refused as cut
    // short.
    const struct { const char *name; Bytes content; const char *reason; } cases[] = {
        {"fw.elf", bytesOf({'B', 'I', 'N', 0}), "not an ELF file"},
        {"fw.bin", big_endian, "big-endian"},
        {"fw.s19", bytesOf({'S', '1', '0', '4', '\n'}), "line 1"},
        {"fw.srec", Bytes(SREC.begin(), SREC.end() - 11), "cut short"},
        {"fw.hex", bytesOf({':', '0', '0', '\n'}), "line 1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The program starts with one byte loaded, so the final check shows that a refused file
        // also drops the data held before.
        Program p({.addr = 0x100, .size = 1, .data = Bytes{1}});
        const ProgramLoad r = p.loadProgramFile(files.write(c.name, c.content), 0x100);
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.reason.contains(QString::fromUtf8(c.reason))) << r.reason.toStdString();
        EXPECT_EQ(p.isProgram(), 0);
    }
}

TEST(ProgramFileKind, DialogFiltersListEveryExtension)
{
    const QStringList filters = programFileFilters(QStringLiteral("All program files"));
    // One filter per file type, plus the combined one that comes first.
    ASSERT_EQ(filters.size(), static_cast<qsizetype>(programFileTypes().size() + 1));
    EXPECT_EQ(filters.front(), QStringLiteral("All program files (*.bin *.hex *.elf *.axf *.out "
                                              "*.s19 *.s28 *.s37 *.srec *.mot)"));
    EXPECT_TRUE(filters.contains(QStringLiteral("Motorola S-record (*.s19 *.s28 *.s37 *.srec *.mot)")));
    EXPECT_TRUE(filters.contains(QStringLiteral("ELF (*.elf *.axf *.out)")));

    // The plain extension list says the same, in the same order.
    QStringList suffixes;
    // Rebuilds the list from the type table, adding the dot that the suffixes lack. Both order and
    // content must match, so a new suffix has to go into both places at the same position.
    for (const ProgramFileType &type : programFileTypes())
        for (const QString &suffix : type.suffixes)
            suffixes << QStringLiteral(".") + suffix;
    QStringList listed;
    for (const char *extension : PROGRAM_FILE_FMT)
        listed << QLatin1String(extension);
    EXPECT_EQ(listed, suffixes);
}
