#pragma once

#include "fun/bytes.h"
#include "fun/hex_text.h"
#include "fun/html_color.h"

#include <nlohmann/json.hpp>

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class LanguageControl;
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

// One piece of a log line.
struct LogPiece {
    QString text;
    HtmlColor color = COLOR_BLACK;
    bool bold = false;
};
using LogPieces = std::vector<LogPiece>;

// How an action ended: its success flag and what it read or set, in the
// members a report names them by. Never holds a password, key or secret.
struct OperationResult {
    bool ok = false;
    nlohmann::ordered_json data = nlohmann::ordered_json::object();
};

// The worker of the programmer operations: nothing is sent without a
// programmer, the monitor is suspended around the action and the log record
// restarted before it. Also the log lines every action writes.
class OperationWorker {
public:
    using IsConnect = std::function<bool()>;
    using Action = std::function<OperationResult()>;

    OperationWorker(IsConnect is_connect, ConnectSuspend &monitor, LogControl &log,
                    const LanguageControl &language);

    bool isBusy() const { return thread_.isBusy(); }
    // Without a programmer the action does not run and the last result is a
    // failure with no data.
    bool start(std::function<void()> action);
    // As start, and the action's outcome becomes the last result.
    bool startAction(Action action);
    void wait() { thread_.wait(); }

    // The outcome of the action that ended last, or of a request refused
    // before it started; empty until one has. Read it after wait() or once
    // the worker is no longer busy.
    std::optional<OperationResult> lastResult() const;
    // Forgets the last result, so that a request that starts nothing leaves none.
    void clearResult();
    // A request refused on the interface thread: a failed outcome without an action.
    void refuse(OperationResult result);

    // The catalogue text of key; keyNumber puts number in place of "%d".
    QString text(const char *key) const;
    QString keyNumber(const char *key, long long number) const;
    // A text the catalogue does not have, in the current language (UTF-8 both).
    QString ownText(const char *chinese, const char *english) const;

    void heading(const LogPieces &pieces);
    // The text of the last heading: the step in progress, or the one that failed.
    const QString &lastHeading() const { return last_heading_; }
    void detail(const LogPieces &pieces, int depth = 0, bool tail = false);
    // The last detail of the step in progress that says a failure (a red
    // piece), as the log shows it; empty when it has none.
    const QString &lastFault() const { return last_fault_; }
    void plain(const LogPieces &pieces, bool tail = false);
    // Ends a step: "Success!" or "Failure!" as a detail line with the elapsed time.
    void resultLine(bool ok, int extra_depth = 0);
    // Memory as one detail line per 16 bytes: the address with at least
    // address_digits hex digits, then the bytes.
    void dump(const Bytes &bytes, std::uint32_t address, int address_digits);

private:
    void line(const LogPieces &pieces, int head, bool tail);
    void keep(OperationResult result);

    IsConnect is_connect_;
    ConnectSuspend &monitor_;
    LogControl &log_;
    const LanguageControl &language_;
    mutable std::mutex result_mutex_;
    std::optional<OperationResult> result_;
    QString last_heading_;  // the action's thread only
    QString last_fault_;    // likewise
    WorkerThread thread_;
};
