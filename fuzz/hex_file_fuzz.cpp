// Intel HEX text: no input crashes the reader, and an image it reads, written
// out again as HEX records, reads back the same.
#include "fuzz_check.h"
#include "project/hex_file.h"

#include <QByteArray>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace {

// Small images keep each run at memory speed; the limit is the reader's own parameter.
constexpr std::int64_t MAX_IMAGE = 0x10000;

QByteArray record(std::uint8_t type, std::uint16_t offset, const std::uint8_t *data, std::size_t size)
{
    QByteArray bytes;
    bytes.append(char(size));
    bytes.append(char(offset >> 8));
    bytes.append(char(offset));
    bytes.append(char(type));
    bytes.append(reinterpret_cast<const char *>(data), qsizetype(size));
    std::uint8_t sum = 0;
    for (const char c : bytes)
        sum = std::uint8_t(sum + std::uint8_t(c));
    bytes.append(char(-sum));
    return ':' + bytes.toHex().toUpper() + "\r\n";
}

QByteArray writeHex(std::int64_t start, const Bytes &image)
{
    QByteArray text;
    std::int64_t high = -1;
    for (std::size_t at = 0; at < image.size();) {
        const std::int64_t address = start + std::int64_t(at);
        if (address >> 16 != high) {
            high = address >> 16;
            const std::uint8_t ext[2] = {std::uint8_t(high >> 8), std::uint8_t(high)};
            text += record(4, 0, ext, 2);
        }
        // A record never crosses a 64 KiB boundary, so it is cut there.
        const std::size_t room = std::size_t(0x10000 - (address & 0xFFFF));
        const std::size_t size = std::min({std::size_t(16), image.size() - at, room});
        text += record(0, std::uint16_t(address), image.data() + at, size);
        at += size;
    }
    return text + ":00000001FF\r\n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray text(reinterpret_cast<const char *>(data), qsizetype(size));
    const HexLoad load = HexFile::loadText(text, 0xFF, MAX_IMAGE);
    if (!load.ok)
        return 0;
    FUZZ_CHECK(load.size == std::int64_t(load.data.size()) && load.size <= MAX_IMAGE);
    // Gaps hold the fill value: the same text read with another fill differs only there.
    const HexLoad zero = HexFile::loadText(text, 0x00, MAX_IMAGE);
    FUZZ_CHECK(zero.ok && zero.start == load.start && zero.size == load.size);

    // Records reach past 4 GiB, where 32-bit HEX addresses cannot name them again.
    if (load.start + load.size > 0x100000000LL)
        return 0;
    const HexLoad again = HexFile::loadText(writeHex(load.start, load.data), 0x00, MAX_IMAGE);
    FUZZ_CHECK(again.ok);
    // Only empty data records give an image of no bytes, whose start no written record keeps.
    FUZZ_CHECK(again.size == load.size && (load.size == 0 || again.start == load.start));
    FUZZ_CHECK(again.data == load.data);
    return 0;
}
