#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

class LogControl;

// The connection monitor as the operations see it: while suspended it sends
// nothing to the programmer, so an operation owns the link.
class ConnectSuspend {
public:
    virtual ~ConnectSuspend() = default;
    // Returns once no poll is running and none will start.
    virtual void setSuspend() = 0;
    virtual void setContinue() = 0;
};

// Suspends the monitor for the lifetime of the guard.
class MonitorPause {
public:
    explicit MonitorPause(ConnectSuspend &monitor) : monitor_(monitor) { monitor_.setSuspend(); }
    ~MonitorPause() { monitor_.setContinue(); }
    MonitorPause(const MonitorPause &) = delete;
    MonitorPause &operator=(const MonitorPause &) = delete;

private:
    ConnectSuspend &monitor_;
};

// One action at a time on a thread of its own. Busy from start until the
// action has returned; the thread is joined, never detached, so an owner can
// wait for it and is never outlived by it.
class WorkerThread {
public:
    WorkerThread() = default;
    // Waits for a running action: it uses objects of the owner.
    ~WorkerThread();
    WorkerThread(const WorkerThread &) = delete;
    WorkerThread &operator=(const WorkerThread &) = delete;

    bool isBusy() const { return busy_; }
    // Starts action unless one is running; returns whether it started. The
    // caller returns at once.
    bool start(std::function<void()> action);
    // Blocks until the running action (if any) has ended. For tests and the
    // command line; the window never waits.
    void wait();

private:
    std::atomic<bool> busy_{false};
    std::mutex mutex_;
    std::thread thread_;
};

// The worker of the programmer operations: nothing is sent without a
// programmer, the monitor is suspended around the action and the log record
// restarted before it.
class OperationWorker {
public:
    using IsConnect = std::function<bool()>;

    OperationWorker(IsConnect is_connect, ConnectSuspend &monitor, LogControl &log);

    bool isBusy() const { return thread_.isBusy(); }
    bool start(std::function<void()> action);
    void wait() { thread_.wait(); }

    LogControl &log() { return log_; }
    // Ends a step: "Success!" or "Failure!" as a detail line with the elapsed time.
    void resultLine(bool ok, int extra_depth = 0);

private:
    void run(const std::function<void()> &action);

    IsConnect is_connect_;
    ConnectSuspend &monitor_;
    LogControl &log_;
    WorkerThread thread_;
};
