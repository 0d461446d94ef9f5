// Loads a generated 16 MiB Intel HEX file with HexFile and with
// "objcopy -I ihex -O binary", and times the program checksums over 1 MiB.

#include "project/hex_file.h"
#include "project/program_crc.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

namespace {

// 16 << 20 is 16,777,216 bytes. It must stay a multiple of 16, because hexText reads 16 bytes for
// every record, the last one included.
constexpr std::int64_t IMAGE_SIZE = 16 << 20;
constexpr int RUNS = 5;

using Clock = std::chrono::steady_clock;

// Best of several runs, in seconds; false from the body stops the bench.
double best(int runs, const std::function<bool()> &body)
{
    // Larger than a real run time, so the first run replaces it. Callers take a negative result as
    // failure.
    double best_time = 1e30;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = Clock::now();
        if (!body())
            return -1;
        best_time = std::min(best_time, std::chrono::duration<double>(Clock::now() - t0).count());
    }
    return best_time;
}

Bytes imageBytes()
{
    Bytes image(static_cast<std::size_t>(IMAGE_SIZE));
    // The fixed seed gives the same image on each start. Bytes come from the top of x, since the
    // low bits of a generator modulo 2^32 repeat after short periods.
    std::uint32_t x = 0x12345678;
    for (auto &b : image) {
        x = x * 1664525 + 1013904223;
        b = static_cast<std::uint8_t>(x >> 24);
    }
    return image;
}

// Writes one record as text; n must fit in a byte, and data may be null when n is 0. For type 4
// with data 00 01 the bytes sum to 2 + 4 + 1 = 7, so the checksum is F9 and the line reads
// :020000040001F9.
void appendRecord(QByteArray &out, std::uint8_t type, std::uint16_t offset, const std::uint8_t *data, int n)
{
    static const char digits[] = "0123456789ABCDEF";
    std::uint8_t sum = static_cast<std::uint8_t>(n + (offset >> 8) + (offset & 0xFF) + type);
    const auto put = [&](std::uint8_t b) {
        out.append(digits[b >> 4]);
        out.append(digits[b & 0xF]);
    };
    out.append(':');
    put(static_cast<std::uint8_t>(n));
    put(static_cast<std::uint8_t>(offset >> 8));
    put(static_cast<std::uint8_t>(offset & 0xFF));
    put(type);
    for (int i = 0; i < n; ++i) {
        put(data[i]);
        sum = static_cast<std::uint8_t>(sum + data[i]);
    }
    // The two's complement makes all bytes of the record, checksum included, add up to 0 modulo
    // 256.
    put(static_cast<std::uint8_t>(-sum));
    out.append("\r\n");
}

QByteArray hexText(const Bytes &image)
{
    QByteArray out;
    // A full record is 45 characters for 16 bytes, about 2.8 per byte. This is an estimate; append
    // still grows the array when needed.
    out.reserve(static_cast<qsizetype>(image.size() * 2.8));
    for (std::size_t addr = 0; addr < image.size(); addr += 16) {
        // A record's offset has only 16 bits, so each 64 KiB block starts with a record carrying
        // the upper half of the address. At 0x10000 that is 00 01, and the offsets start again at
        // 0.
        if (addr % 0x10000 == 0) {
            const std::uint8_t high[2] = {static_cast<std::uint8_t>(addr >> 24), static_cast<std::uint8_t>(addr >> 16)};
            appendRecord(out, 4, 0, high, 2);
        }
        appendRecord(out, 0, static_cast<std::uint16_t>(addr), image.data() + addr, 16);
    }
    appendRecord(out, 1, 0, nullptr, 0);
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString hex_path = dir.filePath("image.hex");
    const QString bin_path = dir.filePath("objcopy.bin");
    const Bytes image = imageBytes();
    {
        // The inner scope closes the file, so its buffered data is on disk before the size is read
        // and the loaders open it.
        QFile f(hex_path);
        if (!f.open(QIODevice::WriteOnly) || f.write(hexText(image)) < 0) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(hex_path));
            return 1;
        }
    }
    std::printf("HEX file: %lld bytes for a %lld-byte image\n",
                static_cast<long long>(QFile(hex_path).size()), static_cast<long long>(IMAGE_SIZE));

    HexLoad loaded;
    const double ours = best(RUNS, [&] {
        loaded = HexFile::loadFile(hex_path, 0xFF, IMAGE_SIZE);
        return loaded.ok;
    });
    // Only the last run's data is compared, outside the timed part.
    if (ours < 0 || loaded.data != image) {
        std::fprintf(stderr, "HexFile did not load the image\n");
        return 1;
    }
    const double theirs = best(RUNS, [&] {
        // The time includes starting the process and writing its output file. A program that
        // cannot start makes waitForFinished return false, which ends the runs.
        QProcess objcopy;
        objcopy.start("objcopy", {"-I", "ihex", "-O", "binary", hex_path, bin_path});
        return objcopy.waitForFinished(-1) && objcopy.exitStatus() == QProcess::NormalExit
               && objcopy.exitCode() == 0;
    });
    if (theirs < 0) {
        std::fprintf(stderr, "objcopy failed\n");
        return 1;
    }
    std::printf("HexFile::loadFile  %8.1f ms\n", ours * 1e3);
    std::printf("objcopy            %8.1f ms\n", theirs * 1e3);
    std::printf("objcopy / HexFile  %8.2f (above 1: HexFile is faster)\n", theirs / ours);

    const Bytes mib(image.begin(), image.begin() + (1 << 20));
    constexpr int CALLS = 200;
    // Volatile, so the compiler cannot drop checksum calls whose results are otherwise unused.
    volatile std::uint32_t sink = 0;
    const double sum_time = best(RUNS, [&] {
        for (int i = 0; i < CALLS; ++i)
            sink = sink + ProgramCrc::calcProgramCrc(mib);
        return true;
    });
    const double crc_time = best(RUNS, [&] {
        for (int i = 0; i < CALLS; ++i)
            sink = sink + ProgramCrc::calcProgramCrc32(mib);
        return true;
    });
    // The time covers CALLS calls: 0.2 s for 200 calls prints as 1000 us.
    std::printf("calcProgramCrc   over 1 MiB  %8.1f us\n", sum_time / CALLS * 1e6);
    std::printf("calcProgramCrc32 over 1 MiB  %8.1f us\n", crc_time / CALLS * 1e6);
    return 0;
}
