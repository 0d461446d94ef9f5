#pragma once

#include "chip/worker.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>

class Kestrel2Normal;

// The programmer's connector self-test: tests 0-6 each need a report,
// bit 7 switches the high-voltage output and is judged by the command alone.
inline constexpr int SELF_TEST_COUNT = 7;
inline constexpr int SELF_TEST_HIGH_POWER_BIT = 7;

// The verdict given to a selected test whose report never came: it did not
// run as far as anyone can tell, so it has not passed.
inline constexpr int SELF_TEST_NOT_REPORTED = -1;

// Overall result of a run.
enum SelfTestResult : int {
    SELF_TEST_NOT_CONNECT = 0,
    SELF_TEST_PASS = 1,
    SELF_TEST_FAIL = 2,
};

// Mask of the selected tests; selected[7] is the high-voltage output.
std::uint8_t selfTestMask(const std::array<bool, SELF_TEST_COUNT + 1> &selected);

class SelfTestRun {
public:
    // One test's report: its index (0-6) and verdict (0x55 passed); after the
    // last report, SELF_TEST_NOT_REPORTED for each selected test without one.
    using ReportCallback = std::function<void(int index, int verdict)>;
    using ResultCallback = std::function<void(int result)>;

    SelfTestRun(Kestrel2Normal &normal, OperationWorker::IsConnect is_connect, ConnectSuspend &monitor);

    bool isRunning() const { return running_; }
    // Starts the run on its own thread unless one is running. Both callbacks
    // are called on that thread; on_result once at the end, when the run
    // already counts as ended.
    bool start(std::uint8_t mask, ReportCallback on_report, ResultCallback on_result);
    void wait() { thread_.wait(); }

    // The run itself, on the calling thread.
    int run(std::uint8_t mask, const ReportCallback &on_report);

private:
    Kestrel2Normal &normal_;
    OperationWorker::IsConnect is_connect_;
    ConnectSuspend &monitor_;
    std::atomic<bool> running_{false};
    WorkerThread thread_;
};
