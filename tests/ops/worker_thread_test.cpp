/*
 * Checks that a worker runs one action at a time on its own thread, that its destructor waits for
 * that action, and that a pause object suspends a monitor for exactly its scope.
 */
#include "chip/worker.h"

#include <gtest/gtest.h>

#include <future>

namespace {

TEST(WorkerThread, OneActionAtATimeOnItsOwnThread)
{
    WorkerThread worker;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::thread::id ran_on;
    int runs = 0;

    // The action blocks on the future, so the worker is certainly busy during the checks that
    // follow.
    ASSERT_TRUE(worker.start([&] {
        ran_on = std::this_thread::get_id();
        ++runs;
        released.wait();
    }));
    EXPECT_TRUE(worker.isBusy());
    EXPECT_FALSE(worker.start([&] { ++runs; }));

    // Must come before wait(), which would otherwise never return.
    release.set_value();
    worker.wait();
    EXPECT_FALSE(worker.isBusy());
    EXPECT_NE(ran_on, std::this_thread::get_id());
    // The refused action was dropped, not queued for later.
    EXPECT_EQ(runs, 1);

    // Idle again: the next action starts.
    ASSERT_TRUE(worker.start([&] { ++runs; }));
    worker.wait();
    EXPECT_EQ(runs, 2);
}

TEST(WorkerThread, DestructionWaitsForTheAction)
{
    // Declared outside the worker's scope because the action writes to it until the destructor
    // returns.
    std::atomic<bool> finished{false};
    {
        WorkerThread worker;
        worker.start([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            finished = true;
        });
    }
    EXPECT_TRUE(finished);
}

TEST(WorkerThread, MonitorPauseSuspendsForItsScope)
{
    struct Monitor : ConnectSuspend {
        std::vector<std::string> calls;
        void setSuspend() override { calls.push_back("suspend"); }
        void setContinue() override { calls.push_back("continue"); }
    } monitor;
    {
        MonitorPause pause(monitor);
        EXPECT_EQ(monitor.calls, std::vector<std::string>{"suspend"});
    }
    EXPECT_EQ(monitor.calls, (std::vector<std::string>{"suspend", "continue"}));
}

}  // namespace
