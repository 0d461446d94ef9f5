#pragma once

#include "chip/worker.h"
#include "fun/bytes.h"
#include "project/mac.h"
#include "record/production_record.h"
#include "record/record_database.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <vector>

class ChipType;
class Kestrel2Control;
class LanguageControl;
class LogControl;
class OperationView;
class Project;
struct ChipTriadResult;

// Rows of the project tree to refresh after a change or a run; one bit per row kind.
enum ProjectItemReflash : int {
    nop_reflash = 0,
    name_reflash = 1,
    program_reflash = 2,
    erase_reflash = 4,
    pg_reflash = 8,
    mac_reflash = 16,
    triad_reflash = 32,
    encrypt_reflash = 64,
    rst_reflash = 128,
    auto_reflash = 256,
    dld_mode_reflash = 512,
    offline_reflash = 1024,
    reflash_all = 65535,
};

// setDownloadOver results.
inline constexpr int DOWNLOAD_PASSED = 1;
inline constexpr int DOWNLOAD_FAILED = 2;

// Seconds the programmer may take per KiB of program data to report its
// download from its own store complete.
inline constexpr double KST_CHIP_DLD_S_PER_KIB = 0.04;

// One download of the current project: check it, store it in the programmer
// and/or program the chip, log every step and report the result with the tree
// rows to refresh. A stopped run reports nothing.
//
// Before anything is sent, the project's MAC moves on to the value after the
// one this chip takes, and that value is kept at once where every later run,
// also after a restart or a crash, starts from: a MAC once sent is never sent
// again, even when its run fails or is stopped. Where the line keeps an
// identity pool for the project, the chip's MAC comes from the pool instead
// and the project keeps its own.
class DownloadRun {
public:
    // The project every download uses; asked once at the start of each run.
    using CurrentProject = std::function<Project &()>;
    // Keeps the project's MAC value where the next run takes it from; false,
    // with the reason in error, when it cannot. Called on the worker thread.
    using KeepMac = std::function<bool(const Project &project, QString &error)>;
    // Keeps the record of a run that reached the programmer, on the run's
    // thread before the result is reported; false, with the reason in error,
    // when it could not, which fails the run. The record lacks the station
    // and programmer fields.
    using Recorder = std::function<bool(ProductionRecord &record, QString &error)>;
    // The line's identity pool: this chip's MAC for the project, issued and
    // marked used in one transaction before anything is sent. NoPool leaves
    // the MAC to the project and its durable advance. On the worker thread.
    using IdentityPool = std::function<RecordDatabase::Take(const Project &project)>;

    DownloadRun(CurrentProject project, KeepMac keep_mac, const ChipType &chip, Kestrel2Control &kestrel,
                ConnectSuspend &monitor, LogControl &log, const LanguageControl &language, OperationView &view);

    // Set while no run is busy; an empty one switches it off.
    void setRecorder(Recorder recorder) { recorder_ = std::move(recorder); }
    // Whether a passed run that programmed the chip reads the programs and the
    // MAC back from it and fails when they differ. Set while no run is busy.
    void setReadBack(bool on) { read_back_ = on; }
    void setIdentityPool(IdentityPool pool) { pool_ = std::move(pool); }

    // Starts a run on the worker thread; false while one is busy.
    bool start();
    // Ends the run at its next step boundary, or before the next data packet.
    void stop();
    bool isStop() const { return stop_; }
    bool isBusy() const { return worker_.isBusy(); }
    // Blocks until a running run has ended; for tests and the command line.
    void wait() { worker_.wait(); }

    // Option word, chip index and the two triad selection bytes.
    static Bytes optionConfig(const Project &project, int chip_index);

private:
    void run();
    bool checkStep(Project &project);
    bool startStep(const Project &project);
    bool takeMac(Project &project);
    bool takePoolMac(const Project &project, const RecordDatabase::Take &take);
    bool sequenceA(const Project &project);
    bool sequenceB(const Project &project);
    bool sequenceC(const Project &project);
    bool readBackStep(const Project &project);
    bool going(bool passed) const { return passed && !stop_; }

    bool keepRecord(ProductionRecord &record, bool passed);
    void resetProgressView();
    void progressView(const Project &project, int index, std::size_t size, std::size_t position);
    void percentView(std::size_t size, std::size_t position);
    void verdictLines(const Project &project, const std::vector<bool> &verdicts);
    void triadLines(const ChipTriadResult &result);
    void encryptLines(const Bytes &info, int depth);

    CurrentProject project_;
    KeepMac keep_mac_;
    const ChipType &chip_;
    Kestrel2Control &kestrel_;
    OperationView &view_;
    OperationWorker worker_;
    Recorder recorder_;
    bool read_back_ = false;
    IdentityPool pool_;

    std::atomic<bool> stop_{false};
    int refresh_ = nop_reflash;
    // The MAC this run's chip takes; the project holds the next one meanwhile.
    Mac chip_mac_;
    bool mac_moved_ = false;
    // The progress view's state; worker thread only.
    int last_index_ = -1;
    int last_percent_ = -1;
};
