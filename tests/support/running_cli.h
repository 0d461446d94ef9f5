#pragma once

// A vkr38xx-cli process whose standard output (or error) is read line by
// line as it runs; its process group goes with the test (TestProcess).
// The suite defines VKR_CLI_PATH.

#include "support/test_process.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <chrono>
#include <csignal>
#include <functional>

// How long a test waits for a line it expects; far more than any run here takes.
inline constexpr auto LINE_WAIT = std::chrono::seconds(20);

class RunningCli {
public:
    RunningCli(const QString &dir, const QStringList &args, QProcess::ProcessChannel channel = QProcess::StandardOutput)
    {
        process_.setWorkingDirectory(dir);
        process_.setReadChannel(channel);
        process_.start(QStringLiteral(VKR_CLI_PATH), QStringList{QStringLiteral("--no-usb")} + args);
    }

    // Reads lines until one satisfies wanted; false when the process ends or
    // the wait runs out first. Every line read is kept.
    bool waitForLine(const std::function<bool(const QString &)> &wanted)
    {
        const auto until = std::chrono::steady_clock::now() + LINE_WAIT;
        while (std::chrono::steady_clock::now() < until) {
            while (process_.canReadLine()) {
                const QString line = QString::fromUtf8(process_.readLine()).trimmed();
                lines_ << line;
                if (wanted(line))
                    return true;
            }
            if (process_.state() == QProcess::NotRunning)
                return false;
            process_.waitForReadyRead(100);
        }
        return false;
    }
    bool waitForLine(const QString &start)
    {
        return waitForLine([&](const QString &line) { return line.startsWith(start); });
    }
    // Sends signal (when given), waits for the end, then keeps the lines still unread.
    bool finish(int signal = 0)
    {
        if (signal)
            ::kill(static_cast<pid_t>(process_.processId()), signal);
        const bool ended = process_.waitForFinished(30000);
        waitForLine([](const QString &) { return false; });
        return ended;
    }
    // The exit status of a finished process; -1 when a signal ended it.
    int status() const
    {
        return process_.state() == QProcess::NotRunning && process_.exitStatus() == QProcess::NormalExit
                   ? process_.exitCode()
                   : -1;
    }
    QProcess &process() { return process_; }
    const QStringList &lines() const { return lines_; }

private:
    TestProcess process_;
    QStringList lines_;
};
