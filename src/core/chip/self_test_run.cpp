/*
 * Runs the connector self-test on its own thread and turns its reports into one overall result. An
 * atomic flag admits one run at a time, and the run keeps the monitor suspended while it talks to
 * the programmer. Reports are gathered in a bit mask, which is compared with the requested mask at
 * the end to find tests that stayed silent.
 */
#include "chip/self_test_run.h"

#include "kestrel/kestrel2_codes.h"
#include "kestrel/kestrel2_normal.h"

// Bit n stands for selected[n]: entries 0 and 2 give 1 | 4 = 5.
std::uint8_t selfTestMask(const std::array<bool, SELF_TEST_COUNT + 1> &selected)
{
    std::uint8_t mask = 0;
    for (std::size_t bit = 0; bit < selected.size(); ++bit)
        if (selected[bit])
            mask = static_cast<std::uint8_t>(mask | 1u << bit);
    return mask;
}

SelfTestRun::SelfTestRun(Kestrel2Normal &normal, OperationWorker::IsConnect is_connect,
                         ConnectSuspend &monitor)
    : normal_(normal), is_connect_(std::move(is_connect)), monitor_(monitor)
{
}

bool SelfTestRun::start(std::uint8_t mask, ReportCallback on_report, ResultCallback on_result)
{
    // Testing and setting in one step lets only one of two simultaneous callers through.
    if (running_.exchange(true))
        return false;
    const bool started = thread_.start([this, mask, on_report = std::move(on_report), on_result = std::move(on_result)] {
        const int result = run(mask, on_report);
        running_ = false;
        if (on_result)
            on_result(result);
    });
    // The flag is cleared before on_result runs, while the worker thread is still busy. A start
    // from that callback passes the flag but is turned down by the thread, so the flag must be
    // reset here.
    if (!started)
        running_ = false;
    return started;
}

int SelfTestRun::run(std::uint8_t mask, const ReportCallback &on_report)
{
    if (!is_connect_())
        return SELF_TEST_NOT_CONNECT;
    MonitorPause pause(monitor_);
    std::uint8_t reported = 0;
    bool any_report = false;
    bool passed = normal_.doKestrelSelfTest(mask, [&](const Bytes &report) {
        // A report too short to name its test counts as failed.
        const int index = report.size() > 0 ? report[0] : -1;
        const int verdict = report.size() > 1 ? report[1] : KST_RPT_RET_FAIL;
        any_report = true;
        if (index >= 0 && index < SELF_TEST_COUNT)
            reported = static_cast<std::uint8_t>(reported | 1u << index);
        if (on_report)
            on_report(index, verdict);
        return verdict == KST_RPT_RET_SUCCESS;
    });
    // A refused command started no test; otherwise every selected test owes a report.
    const bool refused = !passed && !any_report;
    for (int index = 0; index < SELF_TEST_COUNT && !refused; ++index) {
        const auto bit = 1u << index;
        // With mask 0x07 and reports from 0 and 2, test 1 is marked as not reported and the run
        // fails.
        if (!(mask & bit) || (reported & bit))
            continue;
        passed = false;
        if (on_report)
            on_report(index, SELF_TEST_NOT_REPORTED);
    }
    return passed ? SELF_TEST_PASS : SELF_TEST_FAIL;
}
