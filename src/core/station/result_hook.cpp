/*
 * Runs a shell command as a child process, feeds it input, gathers its output and waits for its
 * exit within a time limit. One loop does all three without blocking on either stream, since a
 * command that fills its output before reading its input would otherwise deadlock with this side.
 * Descriptor closes the pipe ends on every return path.
 */
#include "station/result_hook.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

// Enough of the output for its first lines; the rest is read and dropped.
constexpr std::size_t KEPT_OUTPUT_BYTES = 16384;
// How often the ending of the command is looked at once its output is closed.
constexpr int EXIT_POLL_MS = 20;

// This process's environment with the given variables set over it.
std::vector<std::string> environmentWith(const QMap<QString, QString> &added)
{
    std::vector<std::string> list;
    for (char **entry = environ; entry && *entry; ++entry) {
        const std::string text = *entry;
        // The name ends at the first '=', as a value may hold more of them. An inherited entry
        // whose name is also in added is dropped, so no name appears twice.
        const QString name = QString::fromStdString(text.substr(0, text.find('=')));
        if (!added.contains(name))
            list.push_back(text);
    }
    for (auto it = added.begin(); it != added.end(); ++it)
        list.push_back((it.key() + QLatin1Char('=') + it.value()).toStdString());
    return list;
}

// Sole owner of one file descriptor; -1 means none. Copying is forbidden because two owners would
// close the same number twice.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return fd_; }
    void reset()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

}  // namespace

// Spawned rather than forked: nothing of this many-threaded process runs in
// the child before the shell. Its input is a socket, so that a command that
// does not read it never ends the station with SIGPIPE.
HookOutcome runResultHook(const QString &command, const QByteArray &input, const QMap<QString, QString> &environment,
                          int timeout_ms)
{
    HookOutcome outcome;
    int input_pair[2];
    int output_pipe[2];
    // Close-on-exec keeps these ends out of other commands started at the same time; a stray copy
    // of to_child there would hold back the end of input. The dup2 copies made for the child stay
    // open across exec.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, input_pair) != 0) {
        outcome.error = QStringLiteral("did not start: ") + QString::fromLocal8Bit(std::strerror(errno));
        return outcome;
    }
    Descriptor to_child(input_pair[0]), child_input(input_pair[1]);
    if (::pipe2(output_pipe, O_CLOEXEC) != 0) {
        outcome.error = QStringLiteral("did not start: ") + QString::fromLocal8Bit(std::strerror(errno));
        return outcome;
    }
    Descriptor from_child(output_pipe[0]), child_output(output_pipe[1]);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, child_input.get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, child_output.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, child_output.get(), STDERR_FILENO);
    const std::string text = command.toStdString();
    std::vector<char *> argv{const_cast<char *>("/bin/sh"), const_cast<char *>("-c"), const_cast<char *>(text.c_str()),
                             nullptr};
    std::vector<std::string> env = environmentWith(environment);
    std::vector<char *> envp;
    // envp points into the strings of env, so env must stay unchanged until the spawn has
    // returned.
    for (std::string &entry : env)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, "/bin/sh", &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The child has its own copies by now. If child_output stayed open here, reading would never
    // reach the end of the output.
    child_input.reset();
    child_output.reset();
    // posix_spawn returns the error number itself, so errno is not consulted.
    if (spawned != 0) {
        outcome.error = QStringLiteral("did not start: ") + QString::fromLocal8Bit(std::strerror(spawned));
        return outcome;
    }

    ::fcntl(to_child.get(), F_SETFL, O_NONBLOCK);
    ::fcntl(from_child.get(), F_SETFL, O_NONBLOCK);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    QByteArray output;
    qsizetype written = 0;
    bool output_open = true;
    int status = 0;
    bool ended = false;
    while (!ended) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            break;
        // One send a round; a partial send moves written on and the rest follows in later rounds.
        if (written < input.size() && to_child.get() >= 0) {
            const ssize_t n = ::send(to_child.get(), input.constData() + written, std::size_t(input.size() - written),
                                     MSG_NOSIGNAL);
            if (n > 0)
                written += n;
            else if (n < 0 && errno != EAGAIN && errno != EINTR)
                written = input.size();  // it does not read its input: so be it
        }
        // Closing the socket is how the command sees the end of its input. With empty input this
        // happens in the first round.
        if (written >= input.size())
            to_child.reset();
        // A closed Descriptor gives -1, which poll skips, so finished streams need no special
        // case.
        pollfd watched[2] = {{from_child.get(), POLLIN, 0}, {to_child.get(), POLLOUT, 0}};
        // With output open and 5 ms left the wait is 5 ms; with 500 ms left it is 20 ms, so an
        // exit is noticed even while nothing is written.
        const int wait_ms = output_open ? static_cast<int>(std::min<long long>(left, EXIT_POLL_MS)) : EXIT_POLL_MS;
        ::poll(watched, 2, wait_ms);
        if (output_open) {
            char buffer[4096];
            for (;;) {
                const ssize_t n = ::read(from_child.get(), buffer, sizeof buffer);
                if (n > 0) {
                    // Reading goes on past the limit so that the command does not stall on a full
                    // pipe. The size is checked before appending, so up to 16383 + 4096 = 20479
                    // bytes may be kept.
                    if (std::size_t(output.size()) < KEPT_OUTPUT_BYTES)
                        output.append(buffer, n);
                    continue;
                }
                if (n == 0) {
                    output_open = false;
                    from_child.reset();
                }
                break;
            }
        }
        // The shell's exit ends the loop, not the closing of its output: a background process that
        // still holds the pipe does not delay the return.
        ended = ::waitpid(pid, &status, WNOHANG) == pid;
    }
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        outcome.error = QStringLiteral("ended after %1 s without an exit").arg(timeout_ms / 1000.0);
    } else if (WIFEXITED(status)) {
        // A command the shell cannot find also ends here, with status 127, since the shell itself
        // did start.
        outcome.exit_status = WEXITSTATUS(status);
    } else {
        outcome.error = QStringLiteral("ended by signal %1").arg(WTERMSIG(status));
    }
    // What it wrote just before it ended.
    if (from_child.get() >= 0) {
        char buffer[4096];
        for (ssize_t n; (n = ::read(from_child.get(), buffer, sizeof buffer)) > 0;)
            if (std::size_t(output.size()) < KEPT_OUTPUT_BYTES)
                output.append(buffer, n);
    }
    // Empty lines take up none of the kept places: "a\n\nb" gives "a" and "b".
    const QStringList lines = QString::fromUtf8(output).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &line : lines.mid(0, HOOK_KEPT_LINES))
        outcome.first_lines << line.trimmed();
    return outcome;
}
