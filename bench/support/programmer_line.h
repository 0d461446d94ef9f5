#pragma once

// What the line benchmarks share: a scratch folder with a binary program and
// its project, kestrel-sim programmers on link sockets in it, and timed
// vkr38xx-cli runs against them.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace bench_line {

// app.bin of kib KiB and p.json with project_json as its text.
inline bool writeProject(const QDir &dir, int kib, const char *project_json)
{
    QByteArray program(kib * 1024, 0);
    for (int i = 0; i < program.size(); ++i)
        program[i] = char((i * 13 + 7) & 0xFF);
    QFile bin(dir.filePath(QStringLiteral("app.bin")));
    QFile json(dir.filePath(QStringLiteral("p.json")));
    return bin.open(QIODevice::WriteOnly) && bin.write(program) == program.size() && json.open(QIODevice::WriteOnly)
           && json.write(project_json) > 0;
}

// Wall time of one vkr38xx-cli run in ms; negative when it failed. With
// echo, what the run printed goes to standard output.
inline double timedRun(const QDir &dir, const QStringList &args, int wait_ms, bool echo = false)
{
    QProcess cli;
    cli.setWorkingDirectory(dir.path());
    cli.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer clock;
    clock.start();
    cli.start(QStringLiteral(VKR_CLI_EXE), QStringList{QStringLiteral("--no-usb"), QStringLiteral("--quiet")} + args);
    if (!cli.waitForFinished(wait_ms) || cli.exitStatus() != QProcess::NormalExit || cli.exitCode() != 0) {
        std::fprintf(stderr, "run failed: %s\n", cli.readAll().constData());
        return -1.0;
    }
    if (echo)
        std::fputs(cli.readAll().constData(), stdout);
    return double(clock.nsecsElapsed()) / 1e6;
}

// A scratch folder with the project, and kestrel-sim programmers, one
// process each, serving link sockets in it.
class Line {
public:
    Line() = default;
    Line(const Line &) = delete;
    Line &operator=(const Line &) = delete;
    ~Line() { stop(); }

    // The project as writeProject writes it, then count programmers, the
    // i-th started with options(i) after its socket; false, said on standard
    // error, when either fails.
    bool start(int kib, const char *project_json, int count, const std::function<QStringList(int)> &options)
    {
        dir_ = QDir(scratch_.path());
        if (!scratch_.isValid() || !writeProject(dir_, kib, project_json)) {
            std::fprintf(stderr, "cannot write the project\n");
            return false;
        }
        for (int i = 0; i < count; ++i) {
            const QString socket = dir_.filePath(QStringLiteral("sim%1.sock").arg(i));
            auto sim = std::make_unique<QProcess>();
            sim->start(QStringLiteral(KESTREL_SIM_EXE), QStringList{QStringLiteral("--socket"), socket} + options(i));
            for (int wait = 0; wait < 500 && !QFile::exists(socket); ++wait)
                QThread::msleep(10);
            if (!QFile::exists(socket)) {
                std::fprintf(stderr, "kestrel-sim did not come up\n");
                return false;
            }
            links_ << QStringLiteral("--link") << socket;
            sims_.push_back(std::move(sim));
        }
        return true;
    }

    const QDir &dir() const { return dir_; }
    // --link SOCKET for each programmer, in the order started.
    const QStringList &links() const { return links_; }

    void stop()
    {
        for (auto &sim : sims_) {
            sim->terminate();
            sim->waitForFinished(3000);
        }
        sims_.clear();
    }

private:
    QTemporaryDir scratch_;
    QDir dir_;
    std::vector<std::unique_ptr<QProcess>> sims_;
    QStringList links_;
};

}  // namespace bench_line
