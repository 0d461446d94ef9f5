// A station of four programmers at device time against the device model's
// minimum. Each programmer is its own kestrel-sim process that swaps its chip
// as a handler would (--chip-cycle 0: the chip goes at once and the next one
// comes CHIP_SWAP_MS later). The project, 64 KiB programmer then chip with a
// MAC, is stored in each programmer first, so every chip is programmed from
// the programmer's store. The minimum of one programmer is one chip per chip
// step (erase and write of the program at device time) plus one swap; the
// station's chips per hour over its whole run, start and end included, are
// compared with four times that. Exit status 1 when the ratio misses its goal.
//   bench_station [CHIPS] [PROGRAM_KIB]      (default 40 64)
#include "device_time.h"
#include "support/programmer_line.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int PROGRAMMERS = 4;
constexpr double RATIO_GOAL = 0.95;
constexpr int RUN_WAIT_MS = 600000;
// As kestrel-sim swaps a chip.
constexpr double CHIP_SWAP_MS = 300.0;

const char PROJECT[] = R"({"cur_chip": "VKR386x/VKR381x 256K", "project": {"name": "Bench station", "mode": 0,
                            "program": {"er_full": false, "file": [[0, "app.bin"]]},
                            "mac": {"select": true, "enable": true, "area": 1, "addr": 256, "len": 6,
                                    "data": [2, 56, 96, 0, 0, 1], "add": true, "sidx": 3, "eidx": 5, "step": 1}}})";

// The chip step of a program of bytes from the programmer's store: the
// sectors it covers erased, then written.
double chipStepMs(std::uint64_t bytes)
{
    return static_cast<double>(sim::device_time::sectorsOf(bytes)) * sim::device_time::CHIP_SECTOR_ERASE_MS
           + sim::device_time::chipWrite(bytes);
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int chips = argc > 1 ? std::atoi(argv[1]) : 40;
    const int kib = argc > 2 ? std::atoi(argv[2]) : 64;
    if (chips < PROGRAMMERS || kib < 1 || kib > 192) {
        std::fprintf(stderr, "usage: bench_station [CHIPS >= %d] [PROGRAM_KIB 1-192]\n", PROGRAMMERS);
        return 2;
    }
    bench_line::Line line;
    if (!line.start(kib, PROJECT, PROGRAMMERS, [](int i) {
            return QStringList{QStringLiteral("--serial"), QStringLiteral("BENCH-%1").arg(i), QStringLiteral("--time-scale"),
                               QStringLiteral("1"), QStringLiteral("--chip-cycle"), QStringLiteral("0")};
        }))
        return 1;
    const QDir &dir = line.dir();
    const QStringList &links = line.links();

    // The project into every programmer's store, once, as a line sets up.
    bool failed = bench_line::timedRun(dir,
                                       links + QStringList{QStringLiteral("download"), QStringLiteral("p.json"),
                                                           QStringLiteral("--all"), QStringLiteral("--mode"), QStringLiteral("1")},
                                       RUN_WAIT_MS, true)
                  < 0;
    const double ms = failed ? -1.0
                             : bench_line::timedRun(dir,
                                                    links + QStringList{QStringLiteral("station"), QStringLiteral("p.json"),
                                                                        QStringLiteral("--all"), QStringLiteral("--count"),
                                                                        QString::number(chips)},
                                                    RUN_WAIT_MS, true);
    failed = failed || ms < 0;
    line.stop();
    if (failed)
        return 1;

    const double step = chipStepMs(std::uint64_t(kib) * 1024);
    const double model_per_hour = PROGRAMMERS * 3600000.0 / (step + CHIP_SWAP_MS);
    const double per_hour = chips * 3600000.0 / ms;
    const double ratio = per_hour / model_per_hour;
    std::printf("%d programmers at device time, %d KiB from the store, %d chips in %.0f ms\n", PROGRAMMERS, kib, chips, ms);
    std::printf("minimum per chip: step %.0f ms + swap %.0f ms; model %.0f chips/h, station %.0f chips/h, ratio %.3f "
                "(goal >= %.2f)\n",
                step, CHIP_SWAP_MS, model_per_hour, per_hour, ratio, RATIO_GOAL);
    std::printf("%s\n", ratio >= RATIO_GOAL ? "goal met" : "GOAL MISSED");
    return ratio >= RATIO_GOAL ? 0 : 1;
}
