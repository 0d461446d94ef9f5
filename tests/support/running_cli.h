#pragma once

// The command line running as its own process while a test watches its
// standard output line by line; the test can signal it, and the process
// group goes when the test is done with it (TestProcess).

#include "support/test_process.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <csignal>
#include <functional>
#include <vector>

class RunningCli {
public:
    // program is started in dir with --no-usb before args.
    RunningCli(const QString &program, const QString &dir, const QStringList &args,
               std::chrono::milliseconds wait = std::chrono::seconds(20))
        : wait_(wait)
    {
        process_.setWorkingDirectory(dir);
        process_.start(program, QStringList{QStringLiteral("--no-usb")} + args);
    }

    // Reads lines until one satisfies wanted; false when the process ends or
    // the wait runs out first. Every line read is kept.
    bool waitForLine(const std::function<bool(const QByteArray &)> &wanted)
    {
        const auto until = std::chrono::steady_clock::now() + wait_;
        while (std::chrono::steady_clock::now() < until) {
            while (process_.canReadLine()) {
                lines_.push_back(process_.readLine());
                if (wanted(lines_.back()))
                    return true;
            }
            if (process_.state() == QProcess::NotRunning)
                return false;
            process_.waitForReadyRead(100);
        }
        return false;
    }
    bool waitForLine(const QString &text)
    {
        return waitForLine([&](const QByteArray &line) { return QString::fromUtf8(line).contains(text); });
    }

    // The exit status once it has ended (after signal, when one is given),
    // with every line read; -1 for a crash, a signal's end or 30 s without an end.
    int finish(int signal = 0)
    {
        if (signal)
            ::kill(static_cast<pid_t>(process_.processId()), signal);
        if (!process_.waitForFinished(30000))
            return -1;
        waitForLine([](const QByteArray &) { return false; });
        err_ = QString::fromUtf8(process_.readAllStandardError());
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    }

    pid_t pid() const { return static_cast<pid_t>(process_.processId()); }
    const std::vector<QByteArray> &lines() const { return lines_; }
    const QString &err() const { return err_; }

private:
    TestProcess process_;
    std::chrono::milliseconds wait_;
    std::vector<QByteArray> lines_;
    QString err_;
};
