// Loads a 1 MiB image from an ELF file and from an S-record file, both made
// by binutils, with our readers and with "objcopy -O binary". 1 MiB is above
// the largest flash, so the readers are given that limit.

#include "project/elf_file.h"
#include "project/srec_file.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>

namespace {

// This constant is both the length of the generated image and the size limit given to the two
// readers, so the image always just fits the limit.
constexpr std::int64_t IMAGE_SIZE = 1 << 20;
// The address goes into the linker script and is later compared with the start that each reader
// reports, so a reader that loses the base address fails the bench.
constexpr std::int64_t FLASH_ADDRESS = 0x08000000;
constexpr int RUNS = 7;

using Clock = std::chrono::steady_clock;

// Best of several runs, in seconds; false from the body stops the bench.
double best(const std::function<bool()> &body)
{
    // Larger than any real run, so the first measured time replaces it.
    double best_time = 1e30;
    for (int i = 0; i < RUNS; ++i) {
        const auto t0 = Clock::now();
        // A time is never negative, so callers recognise a failed body by a result below 0.
        if (!body())
            return -1;
        // The minimum is kept because other work on the machine can only lengthen a run.
        best_time = std::min(best_time, std::chrono::duration<double>(Clock::now() - t0).count());
    }
    return best_time;
}

bool run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    // There is no time limit here. The exit code only means something after a normal exit, so the
    // crash test comes before it.
    const bool ok = p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (!ok)
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), p.readAllStandardError().constData());
    return ok;
}

Bytes imageBytes()
{
    Bytes image(static_cast<std::size_t>(IMAGE_SIZE));
    std::uint32_t x = 0x12345678;
    // A linear congruential generator with a fixed seed gives the same bytes in each run. The top
    // byte is taken because the low bits repeat quickly: the lowest one just alternates.
    for (auto &b : image) {
        x = x * 1664525 + 1013904223;
        b = static_cast<std::uint8_t>(x >> 24);
    }
    return image;
}

// The image as a linked ELF executable in flash, as a toolchain leaves it.
bool makeFiles(const QTemporaryDir &dir, const Bytes &image)
{
    QFile bin(dir.filePath("image.bin"));
    QFile script(dir.filePath("link.ld"));
    if (!bin.open(QIODevice::WriteOnly) || !script.open(QIODevice::WriteOnly))
        return false;
    bin.write(reinterpret_cast<const char *>(image.data()), static_cast<qint64>(image.size()));
    // With base 16, arg() yields bare digits, so the template supplies the 0x and the line reads
    // ".text 0x8000000".
    script.write(QStringLiteral("SECTIONS { .text 0x%1 : { *(.text) } /DISCARD/ : { *(*) } }\n")
                     .arg(FLASH_ADDRESS, 0, 16)
                     .toLatin1());
    // Closing flushes the buffered writes; the tools below open both files by path and need them
    // complete.
    bin.close();
    script.close();
    // objcopy puts raw input into .data, but the linker script keeps only .text and discards the
    // rest, hence the rename. Each step reads the output of the one before, and the first failure
    // ends the chain.
    return run("objcopy", {"-I", "binary", "-O", "elf32-i386", "-B", "i386", "--rename-section",
                           ".data=.text,contents,alloc,load,readonly,code", dir.filePath("image.bin"),
                           dir.filePath("image.o")})
           && run("ld", {"-m", "elf_i386", "-T", dir.filePath("link.ld"), "-o", dir.filePath("image.elf"),
                         dir.filePath("image.o")})
           && run("objcopy", {"-O", "srec", dir.filePath("image.elf"), dir.filePath("image.srec")});
}

// Common form of both readers' results, so that one table and one loop can serve them.
struct Image {
    bool ok = false;
    std::int64_t start = 0;
    Bytes data;
};

// Accepts any result with ok, start and data. The data is moved, which keeps an extra 1 MiB copy
// out of the timed body.
template <class Load>
Image image(Load load)
{
    return {load.ok, load.start, std::move(load.data)};
}

// objcopy_input holds the arguments that go before -O: none for ELF, which objcopy recognises by
// itself, and "-I srec" for the S-record file.
struct Row {
    const char *name;
    QString path;
    QStringList objcopy_input;
    std::function<Image(const QString &)> load;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const Bytes expected = imageBytes();
    if (!makeFiles(dir, expected))
        return 1;

    const Row rows[] = {
        {"ELF", dir.filePath("image.elf"), {}, [](const QString &path) { return image(ElfFile::loadFile(path, 0xFF, IMAGE_SIZE)); }},
        {"S-record", dir.filePath("image.srec"), {"-I", "srec"},
         [](const QString &path) { return image(SrecFile::loadFile(path, 0xFF, IMAGE_SIZE)); }},
    };
    for (const Row &row : rows) {
        // Lives outside the timed body, so the result of the last run can be compared without
        // adding to the time.
        Image loaded;
        const double ours = best([&] {
            loaded = row.load(row.path);
            return loaded.ok;
        });
        if (ours < 0 || loaded.start != FLASH_ADDRESS || loaded.data != expected) {
            std::fprintf(stderr, "%s: the reader did not load the image (ok %d, start 0x%llx, %zu bytes)\n", row.name,
                         loaded.ok, static_cast<unsigned long long>(loaded.start), loaded.data.size());
            return 1;
        }
        const double theirs = best([&] {
            return run("objcopy", QStringList(row.objcopy_input)
                                      << "-O" << "binary" << row.path << dir.filePath("objcopy.bin"));
        });
        if (theirs < 0)
            return 1;
        std::printf("%-9s file %8lld bytes: reader %7.2f ms, objcopy -O binary %7.2f ms, objcopy / reader %6.2f\n",
                    row.name, static_cast<long long>(QFile(row.path).size()), ours * 1e3, theirs * 1e3,
                    theirs / ours);
    }
    std::printf("(a ratio above 1: our reader is faster; objcopy's time includes starting the process)\n");
    return 0;
}
