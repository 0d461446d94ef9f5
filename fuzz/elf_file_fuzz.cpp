// ELF files: no input crashes the reader, and an image it reads, written out
// again as one loadable segment, reads back the same.
#include "fuzz_check.h"
#include "project/elf_file.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

namespace {

// Small images keep each run at memory speed; the limit is the reader's own parameter.
constexpr std::int64_t MAX_IMAGE = 0x10000;

void put(QByteArray &out, int at, int n, std::uint64_t value)
{
    for (int i = 0; i < n; ++i)
        out[at + i] = char(value >> (8 * i));
}

// A 32-bit little-endian executable with one loadable segment holding the image.
QByteArray writeElf(std::int64_t start, const Bytes &image)
{
    constexpr int HEADER = 52;
    constexpr int ENTRY = 32;
    QByteArray out(HEADER + ENTRY, '\0');
    const char ident[] = {0x7F, 'E', 'L', 'F', 1, 1, 1};
    for (int i = 0; i < int(sizeof ident); ++i)
        out[i] = ident[i];
    put(out, 16, 2, 2);           // executable
    put(out, 20, 4, 1);           // version
    put(out, 28, 4, HEADER);      // program header table offset
    put(out, 42, 2, ENTRY);
    put(out, 44, 2, 1);
    put(out, HEADER, 4, 1);       // loadable
    put(out, HEADER + 4, 4, HEADER + ENTRY);
    put(out, HEADER + 8, 4, std::uint64_t(start));
    put(out, HEADER + 12, 4, std::uint64_t(start));
    put(out, HEADER + 16, 4, image.size());
    put(out, HEADER + 20, 4, image.size());
    out.append(reinterpret_cast<const char *>(image.data()), qsizetype(image.size()));
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const ElfLoad load = ElfFile::loadBytes(bytes, 0xFF, MAX_IMAGE);
    if (!load.ok) {
        FUZZ_CHECK(load.data.empty() && !ElfFile::errorText(load.error).isEmpty());
        return 0;
    }
    FUZZ_CHECK(load.size > 0 && load.size == std::int64_t(load.data.size()) && load.size <= MAX_IMAGE);
    FUZZ_CHECK(load.start >= 0 && load.start + load.size <= 0x100000000LL);
    // Gaps hold the fill value: the same file read with another fill differs only there.
    const ElfLoad zero = ElfFile::loadBytes(bytes, 0x00, MAX_IMAGE);
    FUZZ_CHECK(zero.ok && zero.start == load.start && zero.size == load.size);
    for (std::size_t i = 0; i < load.data.size(); ++i)
        FUZZ_CHECK(load.data[i] == zero.data[i] || (load.data[i] == 0xFF && zero.data[i] == 0x00));

    const ElfLoad again = ElfFile::loadBytes(writeElf(load.start, load.data), 0x00, MAX_IMAGE);
    FUZZ_CHECK(again.ok && again.start == load.start && again.data == load.data);
    return 0;
}
