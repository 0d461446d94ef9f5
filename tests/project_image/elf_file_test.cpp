/*
 * Checks how ElfFile turns an ELF file into one flat image: a start address, a size and the bytes
 * between the lowest and highest loaded address. Input comes from ElfBuilder, mostly in both the
 * 32-bit and the 64-bit layout, and goes either straight from memory or through a file in a
 * temporary directory. The refusal cases take a sound file, damage one thing and expect one
 * particular error with no data. The last cases cover the size limit and paths that are not
 * regular files.
 */
#include "project/elf_file.h"

#include "elf_builder.h"
#include "image_files.h"

#include <gtest/gtest.h>
#include <functional>
#include <sys/stat.h>

namespace {

// Passes 0xFF as the fill value, so gaps between segments show up as 0xFF in the expected data.
ElfLoad loadBytes(const Bytes &bytes, std::int64_t max_size = PROGRAM_FILE_MAX_SIZE)
{
    return ElfFile::loadBytes(QByteArray(reinterpret_cast<const char *>(bytes.data()), static_cast<qsizetype>(bytes.size())),
                              0xFF, max_size);
}

} // namespace

TEST(ElfFile, LoadableSegmentsLandAtTheirPhysicalAddresses)
{
    for (const bool wide : {false, true}) {
        SCOPED_TRACE(wide ? "64-bit" : "32-bit");
        // The image runs from 0x1000 to the end of the two bytes at 0x1010, so its size is 0x12.
        // The .bss of the 0x1000 segment would reach 0x1023 and the empty segment lies at 0x2000,
        // but memory without file bytes does not widen the image. The segments are also given out
        // of address order, so the start must be the minimum and not the first one seen.
        const Bytes file = ElfBuilder(wide)
                               .load(0x1010, {5, 6})
                               .segment({.type = 4, .paddr = 0x1000, .bytes = {9, 9, 9}})  // a note: not loaded
                               .load(0x1000, {1, 2, 3}, 0x20)                  // data followed by .bss
                               .load(0x2000, {}, 0x100)                        // .bss only: adds nothing
                               .build();
        const ElfLoad r = loadBytes(file);
        ASSERT_TRUE(r.ok) << ElfFile::errorText(r.error).toStdString();
        EXPECT_EQ(r.start, 0x1000);
        EXPECT_EQ(r.size, 0x12);
        Bytes expected(0x12, 0xFF);
        expected[0] = 1, expected[1] = 2, expected[2] = 3, expected[0x10] = 5, expected[0x11] = 6;
        EXPECT_EQ(r.data, expected);
    }
}

TEST(ElfFile, LaterSegmentsWinWhereTheyOverlap)
{
    // The second segment covers 0x101 and 0x102, inside the first one's 0x100 to 0x103. File order
    // decides, not address order.
    const Bytes file = ElfBuilder(false).load(0x100, {1, 1, 1, 1}).load(0x101, {2, 2}).build();
    const ElfLoad r = loadBytes(file);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.data, bytesOf({1, 2, 2, 1}));
}

TEST(ElfFile, MalformedFilesAreRefusedWithTheirReason)
{
    using Edit = std::function<void(const ElfBuilder &, Bytes &)>;
    // Makes an edit of a file header field. The getter is called on the builder in use, so one
    // table row hits the right offset in both layouts.
    const auto set = [](std::size_t (ElfBuilder::*at)() const, std::size_t n, std::uint64_t v) {
        return Edit([=](const ElfBuilder &b, Bytes &f) { ElfBuilder::put(f, (b.*at)(), n, v); });
    };
    // Does the same for a field of program header 0. Offsets, addresses and sizes are as wide as
    // the file's word, while the type field has 4 bytes in both layouts, hence the word flag.
    const auto setSegment = [](std::size_t (ElfBuilder::*at)(std::size_t) const, std::uint64_t v, bool word = true) {
        return Edit([=](const ElfBuilder &b, Bytes &f) { ElfBuilder::put(f, (b.*at)(0), word ? b.word() : 4, v); });
    };
    // The rows also fix which check comes first: four bytes of correct magic count as truncated,
    // while an empty file or a wrong magic is not_elf. entryAt(1) - 1 cuts the last byte off the
    // only program header. The address row puts 4 bytes at 0xFFFFFFFF, so the segment starts below
    // 4 GiB and ends above it.
    const struct { const char *what; Edit edit; ElfError error; } cases[] = {
        {"empty file", [](const ElfBuilder &, Bytes &f) { f.clear(); }, ElfError::not_elf},
        {"other magic", [](const ElfBuilder &, Bytes &f) { f[1] = 'e'; }, ElfError::not_elf},
        {"magic only", [](const ElfBuilder &, Bytes &f) { f.resize(4); }, ElfError::truncated},
        {"ident cut short", [](const ElfBuilder &, Bytes &f) { f.resize(10); }, ElfError::truncated},
        {"header cut short", [](const ElfBuilder &b, Bytes &f) { f.resize(b.headerSize() - 1); }, ElfError::truncated},
        {"program headers cut short", [](const ElfBuilder &b, Bytes &f) { f.resize(b.entryAt(1) - 1); },
         ElfError::truncated},
        {"program headers beyond the file", set(&ElfBuilder::phoffAt, 4, 0xFFFFFF00), ElfError::truncated},
        {"class 0", [](const ElfBuilder &, Bytes &f) { f[4] = 0; }, ElfError::bad_class},
        {"class 3", [](const ElfBuilder &, Bytes &f) { f[4] = 3; }, ElfError::bad_class},
        {"big-endian", [](const ElfBuilder &, Bytes &f) { f[5] = 2; }, ElfError::big_endian},
        {"byte order 0", [](const ElfBuilder &, Bytes &f) { f[5] = 0; }, ElfError::bad_header},
        {"version 0", [](const ElfBuilder &, Bytes &f) { f[6] = 0; }, ElfError::bad_header},
        {"entry size too small", set(&ElfBuilder::phentsizeAt, 2, 20), ElfError::bad_header},
        {"extended header count", set(&ElfBuilder::phnumAt, 2, 0xFFFF), ElfError::bad_header},
        {"no program headers", set(&ElfBuilder::phnumAt, 2, 0), ElfError::no_loadable},
        {"segment offset beyond the file", setSegment(&ElfBuilder::offsetAt, 0x10000), ElfError::segment_outside},
        {"segment offset wraps around", setSegment(&ElfBuilder::offsetAt, ~std::uint64_t(0)), ElfError::segment_outside},
        {"segment runs past the end", setSegment(&ElfBuilder::fileszAt, 0x1000), ElfError::segment_outside},
        {"file size above memory size", setSegment(&ElfBuilder::memszAt, 1), ElfError::segment_too_big},
        {"address above 4 GiB", setSegment(&ElfBuilder::paddrAt, 0xFFFFFFFF), ElfError::segment_above_4g},
        {"segment turned into a note", setSegment(&ElfBuilder::entryAt, 4, false), ElfError::no_loadable},
    };
    for (const bool wide : {false, true}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.what) + (wide ? " (64-bit)" : " (32-bit)"));
            // A fresh file for each case keeps one edit from leaking into the next. The single
            // 4-byte segment has equal file and memory sizes, so setting the memory size to 1 is
            // enough to make them conflict.
            const ElfBuilder builder = ElfBuilder(wide).load(0x100, {1, 2, 3, 4});
            Bytes file = builder.build();
            c.edit(builder, file);
            const ElfLoad r = loadBytes(file);
            EXPECT_FALSE(r.ok);
            EXPECT_EQ(r.error, c.error) << ElfFile::errorText(r.error).toStdString();
            EXPECT_TRUE(r.data.empty());
            EXPECT_FALSE(ElfFile::errorText(r.error).isEmpty());
        }
    }
}

TEST(ElfFile, HugeSpanIsRefusedBeforeAllocating)
{
    // The span is 0xFFFFFF01 bytes, still below 4 GiB, so the size limit is what refuses it and
    // not the address check. Two bytes of data are enough to ask for a buffer of nearly 4 GiB.
    const Bytes file = ElfBuilder(true).load(0, {1}).load(0xFFFFFF00, {2}).build();
    EXPECT_EQ(loadBytes(file).error, ElfError::too_large);
    // Bytes at 0 and 0xF span 0x10, which passes a limit of 0x10 and fails one of 0xF.
    const Bytes limit = ElfBuilder(false).load(0, {1}).load(0xF, {2}).build();
    EXPECT_TRUE(loadBytes(limit, 0x10).ok);
    EXPECT_EQ(loadBytes(limit, 0xF).error, ElfError::too_large);
}

TEST(ElfFile, FileReadMatchesTheInMemoryRead)
{
    ImageFiles files;
    // The first segment ends at 0x8000 + 5000 = 0x9388, leaving a gap of 0x78 bytes before 0x9400.
    // Equal data therefore also means that loadFile fills gaps with 0xFF when no fill value is
    // given.
    const Bytes file = ElfBuilder(true).load(0x8000, Bytes(5000, 0x5A)).load(0x9400, {1, 2}).build();
    const ElfLoad from_file = ElfFile::loadFile(files.write("a.elf", file));
    const ElfLoad from_bytes = loadBytes(file);
    ASSERT_TRUE(from_file.ok);
    EXPECT_EQ(from_file.start, from_bytes.start);
    EXPECT_EQ(from_file.data, from_bytes.data);
}

TEST(ElfFile, OnlyRegularFilesAreRead)
{
    ImageFiles files;
    // Opening a FIFO for reading normally blocks until a writer appears, so a loader that just
    // opened the path would stall here.
    ASSERT_EQ(::mkfifo(files.path("fifo.elf").toLocal8Bit().constData(), 0600), 0);
    EXPECT_EQ(ElfFile::loadFile(files.path("fifo.elf")).error, ElfError::unreadable);
    EXPECT_EQ(ElfFile::loadFile(files.path("missing.elf")).error, ElfError::unreadable);
}
