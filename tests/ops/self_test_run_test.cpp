/*
 * Drives self test runs against a simulated programmer and checks the verdict of each test, the
 * result of the whole run and the calls to the connection monitor. A test builds a bench, sets any
 * simulated fault first, then calls runAndWait, which blocks until the run has ended. Verdicts
 * gather in one map per bench, so a second run on the same bench adds to what the first one left.
 */
#include "ops_bench.h"

#include "chip/self_test_run.h"

#include <map>

namespace {

struct SelfTestBench : OpsBench {
    explicit SelfTestBench(sim::SimOptions options = {}) : OpsBench(std::move(options)) {}
    SelfTestRun run{kestrel.normal, [this] { return kestrel.isConnect(); }, monitor};

    // Runs on the worker thread and keeps what it reported.
    int runAndWait(std::uint8_t mask)
    {
        int result = -1;
        // Starts as true so that a result callback that never comes fails the check below.
        bool running_at_result = true;
        EXPECT_TRUE(run.start(
            mask, [this](int index, int verdict) { reports[index] = verdict; },
            [&, this](int r) {
                result = r;
                running_at_result = run.isRunning();
            }));
        // The callbacks hold references to the locals, so the run must be over before these are
        // read or go out of scope.
        run.wait();
        // The window may start the next run as soon as it hears the result.
        EXPECT_FALSE(running_at_result);
        EXPECT_FALSE(run.isRunning());
        return result;
    }
    std::map<int, int> reports;
};

TEST(SelfTestRun, MaskOfTheSelection)
{
    std::array<bool, 8> selected{};
    EXPECT_EQ(selfTestMask(selected), 0x00);
    selected[SELF_TEST_HIGH_POWER_BIT] = true;
    EXPECT_EQ(selfTestMask(selected), 0x80);
    selected.fill(true);
    EXPECT_EQ(selfTestMask(selected), 0xFF);
    selected[0] = false;
    selected[5] = false;
    // Clearing bits 0 and 5 takes 0x01 and 0x20 from 0xFF, which leaves 0xDE.
    EXPECT_EQ(selfTestMask(selected), 0xDE);
}

TEST(SelfTestRun, EveryTestPasses)
{
    SelfTestBench bench;
    EXPECT_EQ(bench.runAndWait(0xFF), SELF_TEST_PASS);
    // The high power bit 0x80 brings no report, so 0xFF yields verdicts for tests 0 to 6.
    ASSERT_EQ(bench.reports.size(), 7u);
    for (const auto &[index, verdict] : bench.reports)
        EXPECT_EQ(verdict, KST_RPT_RET_SUCCESS) << index;
    EXPECT_EQ(bench.monitor.suspends(), 1);
    EXPECT_FALSE(bench.monitor.suspended());
}

TEST(SelfTestRun, OneFailingTestFailsTheRun)
{
    sim::SimOptions options;
    options.self_test_failures = 1 << 3;
    SelfTestBench bench(options);
    EXPECT_EQ(bench.runAndWait(0x7F), SELF_TEST_FAIL);
    ASSERT_EQ(bench.reports.size(), 7u);
    for (const auto &[index, verdict] : bench.reports)
        EXPECT_EQ(verdict == KST_RPT_RET_SUCCESS, index != 3) << index;
}

TEST(SelfTestRun, TestWithoutReportIsNotReportedAndFailsTheRun)
{
    SelfTestBench bench;
    // The first SELF_TEST_CMD report answers the command; the third is test 1's.
    sim::SimFault lost;
    lost.kind = sim::SimFault::Kind::DropReport;
    lost.code = SELF_TEST_CMD;
    lost.occurrence = 3;
    bench.prog.addFault(lost);
    // 0x87 selects tests 0, 1 and 2 plus high power. Test 2 must still be reported after the loss
    // of test 1's report.
    EXPECT_EQ(bench.runAndWait(0x87), SELF_TEST_FAIL);
    EXPECT_EQ(bench.reports, (std::map<int, int>{{0, KST_RPT_RET_SUCCESS}, {1, SELF_TEST_NOT_REPORTED},
                                                 {2, KST_RPT_RET_SUCCESS}}));
}

TEST(SelfTestRun, HighPowerAloneNeedsNoReport)
{
    SelfTestBench bench;
    EXPECT_EQ(bench.runAndWait(0x80), SELF_TEST_PASS);
    EXPECT_TRUE(bench.reports.empty());
    // Bits 0 and 2. The map is still empty here, so its size counts this run alone.
    EXPECT_EQ(bench.runAndWait(0x05), SELF_TEST_PASS);
    EXPECT_EQ(bench.reports.size(), 2u);
    EXPECT_EQ(bench.reports.count(0) + bench.reports.count(2), 2u);
}

TEST(SelfTestRun, RefusedCommandOrNoProgrammer)
{
    SelfTestBench refused;
    sim::SimFault fault;
    fault.kind = sim::SimFault::Kind::FailCommand;
    fault.code = SELF_TEST_CMD;
    refused.prog.addFault(fault);
    EXPECT_EQ(refused.runAndWait(0xFF), SELF_TEST_FAIL);
    EXPECT_TRUE(refused.reports.empty());
    // A refused command must still let the monitor go on.
    EXPECT_EQ(refused.monitor.continues(), 1);

    SelfTestBench absent;
    absent.kestrel.setKestrel(false, false);
    EXPECT_EQ(absent.runAndWait(0xFF), SELF_TEST_NOT_CONNECT);
    EXPECT_EQ(absent.reports_sent, 0);
    // Without a programmer the run ends before it touches the monitor.
    EXPECT_EQ(absent.monitor.suspends(), 0);
}

}  // namespace
