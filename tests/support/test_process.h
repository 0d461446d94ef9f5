#pragma once

// Processes a test starts, which end with the test on every path, so that a
// failing test can never leave processes that hold the suite's output open.
// The program leads a process group of its own, the whole group (the program
// and whatever it started) is killed when the test is done with it, and the
// program gets SIGKILL when the thread that started it ends first (setpriv
// --pdeathsig): a crash or a sanitizer's abort runs no destructor.
//
// runProcess() starts with posix_spawn, which is safe in a parent with many
// threads and which ThreadSanitizer follows: Qt 6 clones the parent's memory
// for its child, and the sanitizer then takes the parent for a forked child.
// Tests that run a program to its end use it; TestProcess is for programs
// that serve a test while it runs, started before its threads.

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

// The words that start program so that it dies with the thread that started it.
inline QStringList diesWithTest(const QString &program, const QStringList &arguments)
{
    return QStringList{QStringLiteral("--pdeathsig"), QStringLiteral("KILL"), QStringLiteral("--"), program} + arguments;
}

class TestProcess : public QProcess {
public:
    using QProcess::QProcess;
    ~TestProcess() override { killGroup(); }
    TestProcess(const TestProcess &) = delete;
    TestProcess &operator=(const TestProcess &) = delete;

    // setsid makes the program a group leader without a fork of its own.
    void start(const QString &program, const QStringList &arguments = {}, OpenMode mode = ReadWrite)
    {
        QProcess::start(QStringLiteral("setsid"), QStringList{QStringLiteral("setpriv")} + diesWithTest(program, arguments),
                        mode);
        group_ = pid_t(processId());
    }

    // SIGKILL to the whole group, then the program is reaped.
    void killGroup()
    {
        if (group_ > 0)
            ::kill(-group_, SIGKILL);
        if (state() != NotRunning)
            waitForFinished(5000);
        group_ = 0;
    }

private:
    pid_t group_ = 0;
};

struct ProcessRun {
    bool finished = false;  // ended by itself within the time allowed
    int status = -1;        // its exit status; -1 when a signal ended it
    QByteArray out;
    QByteArray err;         // empty when merged into out
};

struct ProcessOptions {
    QString working_dir;
    QByteArray input;  // standard input, then its end
    std::chrono::milliseconds timeout{30000};
    bool merged = false;  // standard error into out
    std::optional<QProcessEnvironment> environment;
};

// Runs program to its end, or kills its group when the time is up.
inline ProcessRun runProcess(const QString &program, const QStringList &arguments, const ProcessOptions &options = {})
{
    ProcessRun run;
    int in[2], out[2], err[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
        return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, options.merged ? out[1] : err[1], 2);
    const QByteArray dir = options.working_dir.toLocal8Bit();
    if (!dir.isEmpty())
        posix_spawn_file_actions_addchdir_np(&actions, dir.constData());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);

    std::vector<std::string> words{"setpriv"};
    for (const QString &word : diesWithTest(program, arguments))
        words.push_back(word.toStdString());
    std::vector<char *> argv;
    for (std::string &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_words;
    for (const QString &entry : options.environment.value_or(QProcessEnvironment::systemEnvironment()).toStringList())
        env_words.push_back(entry.toStdString());
    std::vector<char *> envp;
    for (std::string &entry : env_words)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "setpriv", &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    for (int fd : {in[0], out[1], err[1]})
        close(fd);
    if (spawned != 0) {
        for (int fd : {in[1], out[0], err[0]})
            close(fd);
        return run;
    }
    // The input is small: it fits the pipe.
    for (qsizetype sent = 0; sent < options.input.size();) {
        const ssize_t n = write(in[1], options.input.constData() + sent, std::size_t(options.input.size() - sent));
        if (n <= 0)
            break;
        sent += n;
    }
    close(in[1]);

    const int exited = int(syscall(SYS_pidfd_open, pid, 0));
    const auto until = std::chrono::steady_clock::now() + options.timeout;
    bool leader_done = false;
    int wait_status = 0;
    while (out[0] >= 0 || err[0] >= 0 || !leader_done) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {leader_done ? -1 : exited, POLLIN, 0}};
        // Without a process descriptor (an old kernel) its end is looked for now and then.
        const long wait_ms = exited < 0 ? std::min<long>(long(left.count()), 10) : long(left.count());
        if (poll(fds, 3, int(wait_ms)) < 0 && errno != EINTR)
            break;
        for (int *fd : {&out[0], &err[0]}) {
            pollfd &polled = fds[fd == &out[0] ? 0 : 1];
            if (*fd < 0 || !polled.revents)
                continue;
            char chunk[65536];
            const ssize_t n = read(*fd, chunk, sizeof chunk);
            if (n > 0) {
                (fd == &out[0] ? run.out : run.err).append(chunk, int(n));
            } else if (n == 0 || errno != EINTR) {
                close(*fd);
                *fd = -1;
            }
        }
        if (!leader_done && (fds[2].revents || (exited < 0 && waitpid(pid, &wait_status, WNOHANG) == pid))) {
            leader_done = true;
            // What it started and left behind goes too, and with it its end of the pipes.
            ::kill(-pid, SIGKILL);
        }
    }
    ::kill(-pid, SIGKILL);
    if (exited >= 0 || !leader_done)
        waitpid(pid, &wait_status, 0);
    for (int fd : {out[0], err[0], exited})
        if (fd >= 0)
            close(fd);
    run.finished = leader_done;
    run.status = leader_done && WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    return run;
}
