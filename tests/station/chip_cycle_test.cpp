// The simulator's chip cycle: the chip goes once its download has ended, and a
// new blank one comes on.
#include "sim/sim_host.h"

#include <chrono>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

bool chipAttached(SimHost &host, sim::SimProgrammer &prog)
{
    // The programmer looks at its connector when it is asked something.
    host.exchange(CHECK_KESTREL_CMD, {0});
    return prog.snapshot().chip_attached;
}

std::optional<Bytes> chipHead(sim::SimProgrammer &prog)
{
    return prog.snapshot().chip.read(0, 0, 4);
}

TEST(ChipCycle, EndedDownloadTakesTheChipAwayAndABlankOneFollows)
{
    sim::SimOptions options;
    options.chip_cycle_ms = 0;
    sim::SimProgrammer prog(options);
    prog.edit([](sim::SimState &s) { s.chip.writeFlash(0, {1, 2, 3, 4}); });
    SimHost host(prog);
    ASSERT_TRUE(host.connected());

    ASSERT_TRUE(chipAttached(host, prog));
    ASSERT_FALSE(host.exchange(DLD_PJ_TO_CHIP_OVER).empty());
    const auto removed = Clock::now();
    EXPECT_FALSE(chipAttached(host, prog));

    const auto until = removed + std::chrono::seconds(3);
    while (!chipAttached(host, prog) && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(prog.snapshot().chip_attached);
    EXPECT_GE(Clock::now() - removed, std::chrono::milliseconds(sim::CHIP_SWAP_MS));
    EXPECT_EQ(chipHead(prog), Bytes(4, 0xFF)) << "the new chip is blank";
}

TEST(ChipCycle, WithoutItTheChipStays)
{
    sim::SimProgrammer prog;
    prog.edit([](sim::SimState &s) { s.chip.writeFlash(0, {1, 2, 3, 4}); });
    SimHost host(prog);
    ASSERT_FALSE(host.exchange(DLD_PJ_TO_CHIP_OVER).empty());
    EXPECT_TRUE(chipAttached(host, prog));
    EXPECT_EQ(chipHead(prog), (Bytes{1, 2, 3, 4}));
}

}  // namespace
