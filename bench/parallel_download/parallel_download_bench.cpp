// Four programmers at once against one: the same project downloaded by
// vkr38xx-cli on one kestrel-sim programmer, then with --all on four, each
// programmer in its own kestrel-sim process at device time (the store's and
// the chip's erase and write times, full-speed link per report). Rounds
// alternate the two so that a change of machine load falls on both. Prints
// the wall times and the ratio of their medians; exit status 1 when the
// ratio misses its goal.
//   bench_parallel_download [ROUNDS] [PROGRAM_KIB]      (default 5 64)
#include "support/programmer_line.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int PROGRAMMERS = 4;
constexpr double RATIO_GOAL = 1.15;
constexpr int RUN_WAIT_MS = 120000;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

// A programmer-then-chip project of one binary program, no MAC.
const char PROJECT[] = R"({"cur_chip": "VKR386x/VKR381x 256K", "project": {"name": "Bench", "mode": 0,
                            "program": {"er_full": false, "file": [[0, "app.bin"]]}}})";

// Wall time of one vkr38xx-cli run in ms; negative when it failed.
double timedRun(const QDir &dir, const QStringList &args)
{
    return bench_line::timedRun(dir, args, RUN_WAIT_MS);
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    const int kib = argc > 2 ? std::atoi(argv[2]) : 64;
    if (rounds < 1 || kib < 1 || kib > 192) {
        std::fprintf(stderr, "usage: bench_parallel_download [ROUNDS] [PROGRAM_KIB 1-192]\n");
        return 2;
    }
    bench_line::Line line;
    if (!line.start(kib, PROJECT, PROGRAMMERS, [](int) { return QStringList{QStringLiteral("--time-scale"), QStringLiteral("1")}; }))
        return 1;
    const QDir &dir = line.dir();
    const QStringList &links = line.links();
    const QStringList one = QStringList{QStringLiteral("--link"), links[1], QStringLiteral("download"), QStringLiteral("p.json")};
    const QStringList four = links + QStringList{QStringLiteral("download"), QStringLiteral("p.json"), QStringLiteral("--all")};

    std::printf("project: %d KiB, programmer then chip, %d programmers at device time\n", kib, PROGRAMMERS);
    std::vector<double> single, parallel;
    bool failed = timedRun(dir, one) < 0 || timedRun(dir, four) < 0;  // warm-up
    for (int round = 0; round < rounds && !failed; ++round) {
        const double a = timedRun(dir, one);
        const double b = timedRun(dir, four);
        failed = a < 0 || b < 0;
        if (failed)
            break;
        single.push_back(a);
        parallel.push_back(b);
        std::printf("round %d: one %.0f ms, four %.0f ms, ratio %.3f\n", round + 1, a, b, b / a);
    }
    line.stop();
    if (failed)
        return 1;
    const double ratio = median(parallel) / median(single);
    std::printf("median: one %.0f ms, four %.0f ms; four/one %.3f (goal <= %.2f)\n", median(single), median(parallel),
                ratio, RATIO_GOAL);
    std::printf("%s\n", ratio <= RATIO_GOAL ? "goal met" : "GOAL MISSED");
    return ratio <= RATIO_GOAL ? 0 : 1;
}
