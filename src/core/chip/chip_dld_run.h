#pragma once

#include "chip/read_back.h"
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
struct ChipDownloadStart;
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

// The one verdict of a run: what its log's last lines, its record, the
// command line's report and exit status and the window's result all say.
struct RunVerdict {
    ProductionRecord::Result result = ProductionRecord::Result::Failed;
    QString failed_step;  // the step a failed or stopped run ended in
    QString reason;       // that step's failure line, as the log shows it; may be empty
    ProductionRecord::Verify verify = ProductionRecord::Verify::NotDone;
    // The station failed, not the chip: the line's database, the record, the
    // pool or the store of the next MAC.
    bool station_fault = false;
    QString cause;  // why, named first; empty where the failed step says it
    Bytes mac;      // the chip's MAC; empty when none was taken
    ProductionRecord::Identity identity = ProductionRecord::Identity::None;
    std::vector<ReadBackRange> read_back;  // the ranges compared, when the chip was read back
    bool passed() const { return result == ProductionRecord::Result::Passed; }
};

// Seconds the programmer may take per KiB of program data to report its
// download from its own store complete.
inline constexpr double KST_CHIP_DLD_S_PER_KIB = 0.04;

// One download of the current project: check it, store it in the programmer
// and/or program the chip, log every step and report the result with the tree
// rows to refresh. A stopped run reports nothing.
//
// The chip's MAC is reserved before anything is sent: the project's MAC moves
// on to the value after the one this chip takes, and that value is kept at
// once where every later run, also after a restart or a crash, starts from.
// Where the line keeps an identity pool for the project, the chip's MAC comes
// from the pool instead and the project keeps its own. Once the chip may have
// received the value (the first command that programs it, or in the
// programmer-only mode the MAC sent to the programmer) it is used, whatever
// the run's end. A run that ends before that gives it back: the project's
// MAC moves back and is kept again, a pool value is returned to its pool
// with the run's record. A crash in between leaves it reserved.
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
    // The line's identity pool: this chip's MAC for the project, reserved in
    // one transaction before anything is sent. NoPool leaves the MAC to the
    // project and its durable advance. On the worker thread. The record
    // settles the value, so a pool works only with a recorder.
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
    // The last run's verdict; read it once the run has ended.
    const RunVerdict &verdict() const { return verdict_; }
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
    void settleMac(Project &project);
    void chipMayGetMac() { chip_may_have_mac_ = true; }
    void stationFault(const QString &cause);
    bool sequenceA(const Project &project);
    bool sequenceB(const Project &project);
    bool sequenceC(const Project &project);
    bool readBackStep(const Project &project);
    // Whether a chip start's answer says it took the chip: a chip that was
    // not there, or that the start left alone, received nothing.
    static bool startTookChip(const ChipDownloadStart &started);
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
    bool mac_taken_ = false;
    bool mac_from_pool_ = false;
    bool chip_may_have_mac_ = false;
    RunVerdict verdict_;
    // The progress view's state; worker thread only.
    int last_index_ = -1;
    int last_percent_ = -1;
};
