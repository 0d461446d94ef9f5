/*
 * Runs one action at a time on a thread that is joined before reuse or destruction.
 */
#include "chip/worker.h"

WorkerThread::~WorkerThread()
{
    wait();
}

bool WorkerThread::start(std::function<void()> action)
{
    std::lock_guard lock(mutex_);
    if (busy_)
        return false;
    // The ended thread is still joinable, and assigning over a joinable std::thread terminates the
    // program.
    if (thread_.joinable())
        thread_.join();
    busy_ = true;
    thread_ = std::thread([this, action = std::move(action)] {
        action();
        busy_ = false;
    });
    return true;
}

void WorkerThread::wait()
{
    std::lock_guard lock(mutex_);
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
        thread_.join();
}
