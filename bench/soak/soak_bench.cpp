// Soak: many downloads in a row against the in-process simulator, then many
// plug/unplug cycles seen by the connection monitor. After a warm-up the
// resident memory must grow by less than 1 MiB and the thread and open-file
// counts must stay where they were. Prints the figures; exit status 1 when a
// goal is missed.
//   bench_soak [DOWNLOADS] [CYCLES]      (default 1000 1000)
#include "chip/chip_dld_run.h"
#include "chip/log_control.h"
#include "chip/operation_view.h"
#include "config/face_config.h"
#include "kestrel/kestrel2_control.h"
#include "kestrel/kestrel_connect_ctrl.h"
#include "language/language.h"
#include "language/language_ctrl.h"
#include "project/project.h"
#include "sim/sim_backend.h"
#include "version/version.h"
#include "vkr386x/chip_type.h"

#include <QDir>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

// One snapshot of this process. Two of them, after the warm-up and at the end, are compared in
// report().
struct Usage {
    long rss_kib = 0;
    long threads = 0;
    long fds = 0;
};

long entries(const char *dir)
{
    // QDir::System is needed because many descriptors lead to sockets, pipes or other targets that
    // are not plain files, and QDir would leave those out.
    return long(QDir(QString::fromLatin1(dir)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size());
}

Usage usage()
{
    Usage u;
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    // The second field of statm counts resident pages. With 4096-byte pages, 256 of them make 256
    // * 4 = 1024 KiB.
    u.rss_kib = resident * (sysconf(_SC_PAGESIZE) / 1024);
    u.threads = entries("/proc/self/task");
    // The statm stream is still open here and is counted too. That happens in each snapshot, so
    // the difference between two of them is not affected.
    u.fds = entries("/proc/self/fd");
    return u;
}

// Takes every call of the window and keeps nothing but the last status line,
// so that only the tool's own memory is measured.
class SilentView : public OperationView {
public:
    void setToMessageView(MessageRequest request) override
    {
        // Each question is answered with false at once, so a run that asks something does not wait
        // for a user.
        if (request.callback)
            request.callback(false);
    }
    void sendStatusView(const QString &text) override
    {
        // The status arrives on another thread than the one blocked in waitForStatus(), so both
        // sides take the mutex around status_.
        std::lock_guard lock(mutex_);
        status_ = text;
        changed_.notify_all();
    }
    void sendUpdateDlgView(const QString &, const QString &) override {}
    void setMegView(const QString &) override {}
    void setProgressBarView(int, int) override {}
    void setUpdateDlgClose() override {}
    void seeHelpDoc() override {}
    void openWithDefaultApp(const QString &) override {}
    void setLogView(const QString &, bool) override {}
    void setProgressView(int, int) override {}
    // The comparison adds 1 for a passed download and 0 for any other result. The counter is
    // atomic because it is read without the mutex.
    void setDownloadOver(int result, int) override { passed_ += result == DOWNLOAD_PASSED; }
    void resetItemView(int, int) override {}
    ProjectCheckMessage checkProjectResult(int result) override { return {result == 0, {}}; }
    void setTriadFile(const QString &) override {}
    QString getTempPathDir() override { return {}; }
    void saveTempPathDir(const QString &) override {}
    QString getOpenFileName(const QString &, const QString &, const QString &) override { return {}; }

    int passed() const { return passed_; }
    // Waits until the status line contains part; false after the deadline.
    bool waitForStatus(const QString &part, std::chrono::milliseconds limit)
    {
        std::unique_lock lock(mutex_);
        // The condition is tested before sleeping, so a status that already matches returns at
        // once. Only the latest line is kept: one that is replaced before the waiter looks is not
        // seen.
        return changed_.wait_for(lock, limit, [&] { return status_.contains(part); });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    QString status_;
    std::atomic<int> passed_{0};
};

// DownloadRun needs something to suspend while it works. The download soak has no connection
// monitor, so both calls do nothing.
class NoMonitor : public ConnectSuspend {
public:
    void setSuspend() override {}
    void setContinue() override {}
};

struct Figures {
    const char *what;
    int rounds;
    Usage warm, end;
    double seconds;
};

bool report(const Figures &f)
{
    const long grown = f.end.rss_kib - f.warm.rss_kib;
    // Growth of 1023 KiB passes and 1024 does not. Threads and files must match exactly, so a
    // lower count at the end misses the goal as well.
    const bool ok = grown < 1024 && f.end.threads == f.warm.threads && f.end.fds == f.warm.fds;
    std::printf("%-22s %5d rounds in %6.2f s: resident %ld -> %ld KiB (%+ld), threads %ld -> %ld, files %ld -> %ld  %s\n",
                f.what, f.rounds, f.seconds, f.warm.rss_kib, f.end.rss_kib, grown, f.warm.threads, f.end.threads,
                f.warm.fds, f.end.fds, ok ? "ok" : "GOAL MISSED");
    return ok;
}

Bytes pattern(std::size_t size)
{
    // The bytes run 5, 18, 31 and so on, modulo 256. As 13 is odd, all 256 values occur before the
    // sequence repeats.
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 13 + 5);
    return bytes;
}

bool soakDownloads(int rounds)
{
    // Locals are destroyed in reverse order. The run declared further down refers to the objects
    // above it, and the log callback refers to the view, so keep them declared before their users.
    sim::SimProgrammer prog;
    auto backend = std::make_shared<sim::SimBackend>(prog);
    Kestrel2Control kestrel(backend);
    LanguageControl language;
    language.load(languageStringTable(), LanguageControl::defaultModeNames(), 1);
    SilentView view;
    NoMonitor monitor;
    LogControl log([&view](const QString &html, bool clear) { view.setLogView(html, clear); }, language);
    if (kestrel.kestrel.findAndOpen() != OPEN_SUCCESS)
        return false;
    kestrel.setKestrel(true, true);

    ChipType chips;
    chips.load(vkr386x_types());
    chips.setNameOfChip(chips.getChipNames().front());
    Project project;
    project.setChip(chips.chip_ctrl);
    project.name.setName("Soak");
    // The size field and the length of the pattern must stay equal; 0x2000 bytes are two units of
    // the 4096-byte alignment.
    Program program({.addr = 0, .size = 0x2000, .data = pattern(0x2000), .align = 4096});
    program.resetProgramCrc();
    project.program.addProgram(program);
    project.mac.setSelect(true);
    project.mac.setEnable(true);
    project.mac.setAdd(true);
    project.mac.setStep(1);
    project.dld_mode.setMode(DLD_KST_CHIP);
    // The next MAC stays in memory: the soak measures the link, not the disk.
    DownloadRun run([&]() -> Project & { return project; }, [](const Project &, QString &) { return true; }, chips,
                    kestrel, monitor, log, language, view);

    // A tenth of the rounds, but at least one: 1000 rounds give 100 for warm-up and 1100 downloads
    // in all, while 5 rounds give 1.
    const int warm_up = std::max(1, rounds / 10);
    Usage warm;
    const auto start = Clock::now();
    for (int i = 0; i < warm_up + rounds; ++i) {
        // Taken before the first counted round, when caches and pools filled by the warm-up
        // already belong to the baseline.
        if (i == warm_up)
            warm = usage();
        run.start();
        // Waiting here keeps the downloads strictly one after another, and none is still running
        // when a snapshot is taken.
        run.wait();
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // The end snapshot is taken before the programmer is closed, so its open connection counts on
    // both sides of the comparison.
    const Figures f{"downloads", rounds, warm, usage(), seconds};
    const bool ok = report(f);
    // The warm-up downloads count here too, so 1000 rounds need 1100 passes. Without this test,
    // downloads that fail early could show steady memory and still meet the goal.
    if (view.passed() != warm_up + rounds) {
        std::printf("  only %d of %d downloads passed\n", view.passed(), warm_up + rounds);
        return false;
    }
    kestrel.kestrel.close();
    return ok;
}

bool soakPlugCycles(int rounds)
{
    sim::SimProgrammer prog;
    auto backend = std::make_shared<sim::SimBackend>(prog);
    Kestrel2Control kestrel(backend);
    LanguageControl language;
    language.load(languageStringTable(), LanguageControl::defaultModeNames(), 1);
    Version version;
    FaceConfig config;
    config.setConfig("language", 1);
    SilentView view;
    KestrelConnectCtrl monitor(kestrel, view, language, version, config, [] { return QString(); });
    monitor.startCheck(0.002);
    // Bounds each wait, so a monitor that misses an event ends the soak with a message and does
    // not hang it.
    constexpr auto LIMIT = std::chrono::seconds(10);
    // These must be part of the status lines the monitor sends; if the wording there changes, the
    // waits run into the limit.
    const QString linked = QStringLiteral("KESTREL Connect Success"), gone = QStringLiteral("KESTREL Connect Fail");

    const int warm_up = std::max(1, rounds / 10);
    Usage warm;
    const auto start = Clock::now();
    // Each cycle waits until the monitor has reported one state before causing the next.
    // Unplugging and plugging in back to back could pass between two checks unnoticed.
    for (int i = 0; i < warm_up + rounds; ++i) {
        if (i == warm_up)
            warm = usage();
        if (!view.waitForStatus(linked, LIMIT)) {
            std::printf("  cycle %d: the monitor did not find the programmer\n", i);
            return false;
        }
        prog.unplug();
        if (!view.waitForStatus(gone, LIMIT)) {
            std::printf("  cycle %d: the monitor did not see the unplug\n", i);
            return false;
        }
        prog.plugIn();
    }
    // The last cycle ends by plugging in, so let the monitor reconnect before the final snapshot.
    view.waitForStatus(linked, LIMIT);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // Taken before stopCheck(), while the monitor is still at work as it was in the warm snapshot.
    const Figures f{"plug/unplug cycles", rounds, warm, usage(), seconds};
    monitor.stopCheck();
    return report(f);
}

}  // namespace

int main(int argc, char **argv)
{
    const int downloads = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int cycles = argc > 2 ? std::atoi(argv[2]) : 1000;
    // The single & is deliberate: unlike &&, it runs both soaks and prints both figures even when
    // one misses its goal.
    const bool ok = soakDownloads(downloads) & soakPlugCycles(cycles);
    return ok ? 0 : 1;
}
