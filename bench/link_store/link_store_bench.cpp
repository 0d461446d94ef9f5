// Stores a project that fills the largest chip's program flash in a kestrel-sim
// process through a link socket, with the calls the download run makes (check
// with the program table, erase, program data, finish):
//   (a) no link delay: host CPU time of this process per MiB of program data;
//   (b) the full-speed delay per report each way, the programmer answering at
//       once: wall time divided by the wire time the protocol needs;
//   (c) the same link with the programmer at device time: wall time divided by
//       the protocol model, which adds the store's erase and its writes of each
//       full buffer before the acknowledge to the wire time.
// The programmer runs in its own process, so its work is not in (a).

#include "chip/chip_dld_run.h"
#include "kestrel/hid_backend_registry.h"
#include "kestrel/kestrel2_control.h"
#include "project/project.h"
#include "sim/device_time.h"
#include "vkr386x/chip_type.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr double MIB = 1024.0 * 1024.0;
constexpr int CHIP_INDEX = 2;                     // the 1M model: the largest program flash
constexpr std::uint32_t BOOT_PROGRAM_SIZE = 0x10000;  // a boot part, then the application
constexpr double CPU_GOAL_MS_PER_MIB = 100.0;
constexpr double WIRE_RATIO_GOAL = 1.02;

// A kestrel-sim process serving one programmer with a 1M chip on socket_path.
class SimProcess {
public:
    SimProcess(const std::string &socket_path, int report_delay_ms, double time_scale)
    {
        const std::string delay = std::to_string(report_delay_ms);
        const std::string scale = std::to_string(time_scale);
        const std::string chip = std::to_string(CHIP_INDEX);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::execl(KESTREL_SIM_EXE, KESTREL_SIM_EXE, "--socket", socket_path.c_str(), "--report-delay",
                    delay.c_str(), "--time-scale", scale.c_str(), "--chip-model", chip.c_str(),
                    static_cast<char *>(nullptr));
            ::_exit(127);
        }
    }
    ~SimProcess()
    {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    SimProcess(const SimProcess &) = delete;
    SimProcess &operator=(const SimProcess &) = delete;

    bool started() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
};

// Reports that cross the link, each way.
struct WireCount {
    std::size_t out = 0;  // host to programmer
    std::size_t in = 0;   // programmer to host
    std::size_t total() const { return out + in; }
};

// What one store moves, counted from the protocol rather than from the host
// code: the project image as a plain pack (61 bytes a packet, the first
// answered, then one final report), the erase (one request, two reports), the
// program data in packets of up to 62 bytes with one acknowledge after the
// packet that first reaches each multiple of 4096 bytes of a program and after
// its last packet, and the finish (one request, one report). At device time the
// programmer adds the erase of the sectors the project needs, and before each
// acknowledge the write of the bytes received since the one before.
struct StoreWire {
    WireCount check, erase, data, finish;
    std::size_t acks = 0;
    double erase_ms = 0;
    double write_ms = 0;
    WireCount all() const
    {
        return {check.out + erase.out + data.out + finish.out, check.in + erase.in + data.in + finish.in};
    }
};

StoreWire storeWire(std::size_t image_size, const std::vector<std::size_t> &program_sizes)
{
    StoreWire w;
    w.check = {(image_size + PLAIN_PACK_PAYLOAD_MAX - 1) / PLAIN_PACK_PAYLOAD_MAX, 2};
    w.erase = {1, 2};
    std::size_t total = 0;
    for (const std::size_t size : program_sizes) {
        total += size;
        const std::size_t packets = (size + PACK_DATA_MAX_LEN - 1) / PACK_DATA_MAX_LEN;
        w.data.out += packets;
        std::size_t acked = 0;
        for (std::size_t k = 1; k <= packets; ++k) {
            const std::size_t begin = (k - 1) * PACK_DATA_MAX_LEN;
            const std::size_t end = std::min(k * PACK_DATA_MAX_LEN, size);
            if (end / KESTREL_TEMP_BUFFER_SIZE > begin / KESTREL_TEMP_BUFFER_SIZE || k == packets) {
                ++w.acks;
                w.write_ms += sim::device_time::storeWrite(end - acked);
                acked = end;
            }
        }
    }
    w.erase_ms = sim::device_time::storeErase(total);
    w.data.in = w.acks;
    w.finish = {1, 1};
    return w;
}

Bytes programData(std::size_t size, std::uint32_t seed)
{
    Bytes data(size);
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto &b : data) {
        x = x * 1664525 + 1013904223;
        b = static_cast<std::uint8_t>(x >> 24);
    }
    return data;
}

// Each run gets other data, so that the programmer never finds it already stored.
Project benchProject(std::uint32_t flash_size, std::uint32_t seed)
{
    Project project;
    project.name.setName(QStringLiteral("link store bench"));
    const std::uint32_t addresses[] = {0, BOOT_PROGRAM_SIZE};
    const std::uint32_t sizes[] = {BOOT_PROGRAM_SIZE, flash_size - BOOT_PROGRAM_SIZE};
    for (int i = 0; i < 2; ++i) {
        ProgramParam param;
        param.addr = addresses[i];
        param.size = sizes[i];
        param.data = programData(sizes[i], seed * 2 + static_cast<std::uint32_t>(i));
        Program program(param);
        program.resetProgramCrc();
        project.program.addProgram(program);
    }
    return project;
}

double processCpuSeconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct StoreTimes {
    bool ok = false;
    double wall_s = 0;
    double cpu_s = 0;
};

// The download run's store sequence for a project the programmer does not hold.
StoreTimes storeProject(Kestrel2Control &ctrl, const Project &project)
{
    Kestrel2Download &dld = ctrl.dld;
    std::size_t progress_calls = 0;
    StoreTimes t;
    const double cpu0 = processCpuSeconds();
    const auto wall0 = Clock::now();
    const KestrelProjectCheck check =
        dld.startDldProjectToKestrel(project.name.getBytesName(), project.program.getProgramImage());
    t.ok = check.ok && !check.already_stored && dld.eraseKestrelDldProjectArea() &&
           dld.dldProjectToKestrel(project.program.getProgramDatas(),
                                   [&progress_calls](int, std::size_t, std::size_t) { ++progress_calls; }) &&
           dld.dldProjectToKestrelOver(DownloadRun::optionConfig(project, CHIP_INDEX));
    t.wall_s = std::chrono::duration<double>(Clock::now() - wall0).count();
    t.cpu_s = processCpuSeconds() - cpu0;
    // The programmer must now hold exactly this project.
    t.ok = t.ok && progress_calls > 0 &&
           dld.startDldProjectToKestrel(project.name.getBytesName(), project.program.getProgramImage())
               .already_stored;
    return t;
}

struct Session {
    QTemporaryDir dir;
    std::string socket_path = dir.filePath(QStringLiteral("kestrel.sock")).toStdString();
    SimProcess process;
    std::shared_ptr<HidBackendRegistry> registry = std::make_shared<HidBackendRegistry>(nullptr);
    Kestrel2Control ctrl{registry};

    Session(int report_delay_ms, double time_scale) : process(socket_path, report_delay_ms, time_scale) {}

    bool open()
    {
        if (!dir.isValid() || !process.started() || !registry->addLinkSocket(socket_path))
            return false;
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        while (ctrl.kestrel.findAndOpen() != OPEN_SUCCESS) {
            if (Clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

int parseCount(const char *text)
{
    const int n = std::atoi(text);
    return n > 0 ? n : -1;
}

int usage()
{
    std::fprintf(stderr, "usage: bench_link_store [--cpu-runs N] [--wire-runs N] [--device-runs N] [--report-delay MS]\n");
    return 2;
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int cpu_runs = 7;
    int wire_runs = 3;
    int device_runs = 1;
    int delay_ms = 1;
    for (int i = 1; i < argc; ++i) {
        const bool has_value = i + 1 < argc;
        if (std::strcmp(argv[i], "--cpu-runs") == 0 && has_value)
            cpu_runs = parseCount(argv[++i]);
        else if (std::strcmp(argv[i], "--wire-runs") == 0 && has_value)
            wire_runs = parseCount(argv[++i]);
        else if (std::strcmp(argv[i], "--device-runs") == 0 && has_value)
            device_runs = parseCount(argv[++i]);
        else if (std::strcmp(argv[i], "--report-delay") == 0 && has_value)
            delay_ms = parseCount(argv[++i]);
        else
            return usage();
    }
    if (cpu_runs <= 0 || wire_runs <= 0 || device_runs <= 0 || delay_ms <= 0)
        return usage();

    const std::uint32_t flash_size = (*vkr386x_types()[CHIP_INDEX].flash)[MemParamIndex::size_index];
    const double mib = flash_size / MIB;
    const Project sample = benchProject(flash_size, 0);
    std::vector<std::size_t> sizes;
    for (const Bytes &d : sample.program.getProgramDatas())
        sizes.push_back(d.size());
    const StoreWire wire = storeWire(Kestrel2Download::buildProjectImage(sample.name.getBytesName(),
                                                                         sample.program.getProgramImage())
                                         .size(),
                                     sizes);
    std::printf("project: %zu programs, %u bytes (%.4f MiB), chip %s\n", sizes.size(), flash_size, mib,
                qPrintable(*vkr386x_types()[CHIP_INDEX].name));

    bool goals_met = true;
    {
        Session s(0, 0);
        if (!s.open()) {
            std::fprintf(stderr, "kestrel-sim did not come up\n");
            return 1;
        }
        std::vector<double> cpu_ms_per_mib, wall_ms;
        // The first run pays for first-touch allocations; it is not counted.
        for (int run = 0; run <= cpu_runs; ++run) {
            const StoreTimes t = storeProject(s.ctrl, benchProject(flash_size, static_cast<std::uint32_t>(run)));
            if (!t.ok) {
                std::fprintf(stderr, "store failed (run %d, no delay)\n", run);
                return 1;
            }
            if (run == 0)
                continue;
            cpu_ms_per_mib.push_back(t.cpu_s * 1e3 / mib);
            wall_ms.push_back(t.wall_s * 1e3);
        }
        const double best = *std::min_element(cpu_ms_per_mib.begin(), cpu_ms_per_mib.end());
        const double med = median(cpu_ms_per_mib);
        std::printf("(a) no link delay, %d runs: host CPU %.1f ms/MiB median, %.1f best (goal < %.0f); "
                    "wall %.1f ms median\n",
                    cpu_runs, med, best, CPU_GOAL_MS_PER_MIB, median(wall_ms));
        goals_met = goals_met && med < CPU_GOAL_MS_PER_MIB;
    }
    {
        const WireCount all = wire.all();
        const double wire_ms = static_cast<double>(all.total() * static_cast<std::size_t>(delay_ms));
        std::printf("    wire time = (reports host->programmer + reports programmer->host) x %d ms\n", delay_ms);
        std::printf("              check %zu+%zu, erase %zu+%zu, data %zu packets + %zu acknowledges, finish %zu+%zu\n",
                    wire.check.out, wire.check.in, wire.erase.out, wire.erase.in, wire.data.out, wire.acks,
                    wire.finish.out, wire.finish.in);
        std::printf("              = (%zu + %zu) x %d ms = %.0f ms\n", all.out, all.in, delay_ms, wire_ms);

        Session s(delay_ms, 0);
        if (!s.open()) {
            std::fprintf(stderr, "kestrel-sim did not come up\n");
            return 1;
        }
        std::vector<double> ratios;
        for (int run = 0; run < wire_runs; ++run) {
            const StoreTimes t = storeProject(s.ctrl, benchProject(flash_size, static_cast<std::uint32_t>(run)));
            if (!t.ok) {
                std::fprintf(stderr, "store failed (run %d, %d ms per report)\n", run, delay_ms);
                return 1;
            }
            ratios.push_back(t.wall_s * 1e3 / wire_ms);
            // Over the wire time, spread over the reports: shows a per-report pacing error at a glance.
            const double excess_us = (t.wall_s * 1e3 - wire_ms) * 1e3 / static_cast<double>(all.total());
            std::printf("(b) %d ms per report, run %d: wall %.0f ms, wall/wire %.4f (%+.1f us per report), "
                        "host CPU %.1f ms/MiB\n",
                        delay_ms, run + 1, t.wall_s * 1e3, ratios.back(), excess_us, t.cpu_s * 1e3 / mib);
        }
        const double med = median(ratios);
        std::printf("(b) wall/wire %.4f median of %d (goal < %.2f)\n", med, wire_runs, WIRE_RATIO_GOAL);
        goals_met = goals_met && med < WIRE_RATIO_GOAL;
    }
    {
        const double wire_ms = static_cast<double>(wire.all().total() * static_cast<std::size_t>(delay_ms));
        const double model_ms = wire_ms + wire.erase_ms + wire.write_ms;
        std::printf("    model at device time = wire %.0f ms + store erase %.0f ms + store writes %.0f ms = %.0f ms\n",
                    wire_ms, wire.erase_ms, wire.write_ms, model_ms);
        Session s(delay_ms, 1);
        if (!s.open()) {
            std::fprintf(stderr, "kestrel-sim did not come up\n");
            return 1;
        }
        std::vector<double> ratios;
        for (int run = 0; run < device_runs; ++run) {
            const StoreTimes t = storeProject(s.ctrl, benchProject(flash_size, static_cast<std::uint32_t>(run)));
            if (!t.ok) {
                std::fprintf(stderr, "store failed (run %d, device time)\n", run);
                return 1;
            }
            ratios.push_back(t.wall_s * 1e3 / model_ms);
            std::printf("(c) %d ms per report at device time, run %d: wall %.0f ms, wall/model %.4f\n", delay_ms,
                        run + 1, t.wall_s * 1e3, ratios.back());
        }
        const double med = median(ratios);
        std::printf("(c) wall/model %.4f median of %d (goal < %.2f)\n", med, device_runs, WIRE_RATIO_GOAL);
        goals_met = goals_met && med < WIRE_RATIO_GOAL;
    }
    std::printf("%s\n", goals_met ? "goals met" : "GOAL MISSED");
    return goals_met ? 0 : 1;
}
