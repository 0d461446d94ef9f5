/*
 * Gives the simulated programmer one fault or delay at a time and checks what a host sees of it. A
 * fault names a kind, a report code and an occurrence, and is added before the host connects. The
 * tests tell three results apart: a changed answer, silence on a live link, where lastRead is 0,
 * and a lost device, where lastRead is -1.
 */
#include "sim_host.h"

#include <chrono>

using Kind = sim::SimFault::Kind;
using sim::SimFault;
using sim::SimProgrammer;

namespace {

using Clock = std::chrono::steady_clock;

// Uses the steady clock, so a change of the system time cannot disturb the measurement. Parts of a
// millisecond are cut off, which makes a minimum-time check slightly stricter.
long long msSince(Clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

} // namespace

TEST(SimFaults, DropCorruptAndFailAffectOnlyTheMatchingOccurrence)
{
    const Bytes ok = rpt(SELF_TEST_CMD, {0x55});
    struct Case {
        const char *name;
        // The values are kind, report code (-1 for any), occurrence (0 for every one), byte offset
        // and XOR mask. Offset 2 with 0xFF turns the result 0x55 into 0xAA; offset 0 with 0x01
        // turns the report code 0x20 into 0x21.
        SimFault fault;
        Bytes first, second;  // the answers to two self-tests with mask 0
    } cases[] = {
        {"drop first", {Kind::DropReport, SELF_TEST_CMD, 1}, {}, ok},
        {"drop second", {Kind::DropReport, SELF_TEST_CMD, 2}, ok, {}},
        {"drop other code", {Kind::DropReport, CHECK_KESTREL_CMD, 0}, ok, ok},
        {"corrupt result", {Kind::CorruptField, SELF_TEST_CMD, 1, 2, 0xFF}, rpt(SELF_TEST_CMD, {0xAA}), ok},
        {"corrupt any code", {Kind::CorruptField, -1, 0, 0, 0x01}, rpt(0x21, {0x55}), rpt(0x21, {0x55})},
        {"fail command", {Kind::FailCommand, SELF_TEST_CMD, 2}, ok, rpt(SELF_TEST_CMD, {0xAA})},
    };
    for (const Case &c : cases) {
        // A new programmer for each case starts the occurrence count afresh.
        SimProgrammer prog;
        prog.addFault(c.fault);
        SimHost host(prog);
        // Mask 0 brings a single report per self-test, so the occurrence number equals the number
        // of the exchange.
        EXPECT_EQ(host.exchange(SELF_TEST_CMD, {0}, 50), c.first) << c.name;
        EXPECT_EQ(host.exchange(SELF_TEST_CMD, {0}, 50), c.second) << c.name;
    }
}

TEST(SimFaults, FailedCommandIsNotCarriedOut)
{
    SimProgrammer prog;
    prog.addFault({Kind::FailCommand, KESTREL_PJ_CTRL_CMD, 0});
    prog.edit([](sim::SimState &s) { s.store.put(1, sim::StoredProject{}); });
    SimHost host(prog);
    EXPECT_EQ(host.exchange(KESTREL_PJ_CTRL_CMD, {0}), rpt(KESTREL_PJ_CTRL_CMD, {0xAA}));
    // The failure answer alone would not prove this: the stored project must still be there, so
    // the command had no effect.
    EXPECT_EQ(prog.snapshot().store.projects().size(), 1u);
}

TEST(SimFaults, DelayedReportArrivesLate)
{
    SimProgrammer prog;
    SimFault delay{Kind::DelayReport, CHECK_KESTREL_CMD};
    delay.delay_ms = 80;
    prog.addFault(delay);
    SimHost host(prog);
    ASSERT_TRUE(host.send(CHECK_KESTREL_CMD));
    EXPECT_TRUE(host.recv(20).empty());
    // 0 means that the wait ran out while the device was still present.
    EXPECT_EQ(host.lastRead(), 0);
    EXPECT_FALSE(host.recv(500).empty());
}

TEST(SimFaults, SlowLinkDelaysEveryReport)
{
    SimProgrammer prog;
    prog.setReportDelay(15);
    SimHost host(prog);
    // Taken before the send, because the request's own delay counts towards the expected minimum.
    const auto start = Clock::now();
    ASSERT_TRUE(host.send(SELF_TEST_CMD, {0x03}));
    for (int i = 0; i < 3; ++i)
        ASSERT_FALSE(host.recv(500).empty());
    // 15 ms for the request and 15 ms for each of the three reports.
    EXPECT_GE(msSince(start), 60);
}

TEST(SimFaults, DisconnectAfterReportsUnplugsTheDevice)
{
    SimProgrammer prog;
    SimFault disconnect{Kind::DisconnectAfter};
    // Mask 0x07 selects three tests, which would bring four reports. The device goes away after
    // two of them.
    disconnect.count = 2;
    prog.addFault(disconnect);
    SimHost host(prog);
    ASSERT_TRUE(host.send(SELF_TEST_CMD, {0x07}));
    EXPECT_FALSE(host.recv().empty());
    EXPECT_FALSE(host.recv().empty());
    EXPECT_TRUE(host.recv().empty());
    EXPECT_EQ(host.lastRead(), -1);
    EXPECT_FALSE(host.send(CHECK_KESTREL_CMD));
    EXPECT_TRUE(host.backend().enumerate().empty());
}
