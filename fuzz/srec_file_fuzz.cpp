// S-record text: no input crashes the reader, and an image it reads, written
// out again as S3 records, reads back the same.
#include "fuzz_check.h"
#include "project/srec_file.h"

#include <QByteArray>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace {

// Small images keep each run at memory speed; the limit is the reader's own parameter.
constexpr std::int64_t MAX_IMAGE = 0x10000;

QByteArray record(char type, std::uint32_t address, const std::uint8_t *data, std::size_t size)
{
    QByteArray bytes;
    bytes.append(char(4 + size + 1));
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.append(char(address >> shift));
    bytes.append(reinterpret_cast<const char *>(data), qsizetype(size));
    std::uint8_t sum = 0;
    for (const char c : bytes)
        sum = std::uint8_t(sum + std::uint8_t(c));
    bytes.append(char(~sum));
    return QByteArray("S") + type + bytes.toHex().toUpper() + "\r\n";
}

QByteArray writeSrec(std::int64_t start, const Bytes &image)
{
    QByteArray text;
    for (std::size_t at = 0; at < image.size(); at += 32) {
        const std::size_t size = std::min<std::size_t>(32, image.size() - at);
        text += record('3', std::uint32_t(start + std::int64_t(at)), image.data() + at, size);
    }
    return text + record('7', 0, nullptr, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray text(reinterpret_cast<const char *>(data), qsizetype(size));
    const SrecLoad load = SrecFile::loadText(text, 0xFF, MAX_IMAGE);
    if (!load.ok) {
        FUZZ_CHECK(load.data.empty() && !SrecFile::errorText(load.error).isEmpty());
        return 0;
    }
    FUZZ_CHECK(load.size > 0 && load.size == std::int64_t(load.data.size()) && load.size <= MAX_IMAGE);
    // Gaps hold the fill value: the same text read with another fill differs only there.
    const SrecLoad zero = SrecFile::loadText(text, 0x00, MAX_IMAGE);
    FUZZ_CHECK(zero.ok && zero.start == load.start && zero.size == load.size);
    for (std::size_t i = 0; i < load.data.size(); ++i)
        FUZZ_CHECK(load.data[i] == zero.data[i] || (load.data[i] == 0xFF && zero.data[i] == 0x00));

    // Records reach past 4 GiB, where 32-bit addresses cannot name them again.
    if (load.start + load.size > 0x100000000LL)
        return 0;
    const SrecLoad again = SrecFile::loadText(writeSrec(load.start, load.data), 0x00, MAX_IMAGE);
    FUZZ_CHECK(again.ok && again.start == load.start && again.data == load.data);
    return 0;
}
