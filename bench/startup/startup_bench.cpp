// Start-up time of the window: from spawning vkr38xx-dld (offscreen, a
// settings file present, the embedded simulator) to its running view being
// built, against spawning vkr38xx-cli --version to its exit as the reference
// (--help where the command line has no --version yet).
// Median of several runs each; run on the release build:
//   build/release/bench/startup/bench_startup [runs]

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr double GOAL_MS = 300.0;
// What the window prints once its running view is built, when asked to.
constexpr char RUNNING_LINE[] = "running";

struct Spawned {
    pid_t pid = -1;
    int out = -1;  // the child's stdout
};

Spawned spawn(const std::vector<std::string> &args, const std::string &cwd, const std::vector<std::string> &env)
{
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0)
        std::exit(2);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[1]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> environment = env;
    for (char **e = environ; *e; ++e)
        environment.emplace_back(*e);
    std::vector<char *> envp;
    for (const std::string &e : environment)
        envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);

    // The child starts in the bench's folder: change there around the spawn.
    const QString previous = QDir::currentPath();
    QDir::setCurrent(QString::fromStdString(cwd));
    Spawned s;
    if (posix_spawn(&s.pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
        std::exit(2);
    QDir::setCurrent(previous);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    s.out = pipe_fds[0];
    return s;
}

// Reads the child's stdout until the line appears (or it ends); false when it never came.
bool waitForLine(int fd, const char *line)
{
    std::string text;
    char buffer[256];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            return false;
        text.append(buffer, static_cast<std::size_t>(n));
        if (text.find(line) != std::string::npos)
            return true;
    }
}

int finish(const Spawned &s)
{
    char buffer[256];
    while (::read(s.out, buffer, sizeof buffer) > 0) {
    }
    ::close(s.out);
    int status = 0;
    ::waitpid(s.pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

int main(int argc, char **argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 11;
    QTemporaryDir dir;
    if (!dir.isValid())
        return 2;
    // The interface settings of an operator who has used the tool before.
    QFile settings(dir.filePath(QStringLiteral("vkr38xx download tool.temp")));
    if (!settings.open(QIODevice::WriteOnly))
        return 2;
    settings.write(R"({"language": 1, "rate": 5, "cur_chip": "VKR386x/VKR381x 512K"})");
    settings.close();
    const std::string cwd = dir.path().toStdString();
    const std::vector<std::string> env{"QT_QPA_PLATFORM=offscreen", "XDG_CONFIG_HOME=" + cwd,
                                       "VKR38XX_QUIT_WHEN_RUNNING=1"};

    // The reference: the same tool's command line, started and ended at once.
    const char *cli_option = finish(spawn({CLI_PATH, "--version"}, cwd, env)) == 0 ? "--version" : "--help";

    std::vector<double> window, cli;
    for (int i = 0; i < runs; ++i) {
        const Clock::time_point start = Clock::now();
        const Spawned dld = spawn({DLD_PATH, "--simulator", "--no-usb"}, cwd, env);
        if (!waitForLine(dld.out, RUNNING_LINE)) {
            std::fprintf(stderr, "vkr38xx-dld ended before its running view was built\n");
            return 1;
        }
        window.push_back(ms(Clock::now() - start));
        finish(dld);

        const Clock::time_point cli_start = Clock::now();
        const int status = finish(spawn({CLI_PATH, cli_option}, cwd, env));
        cli.push_back(ms(Clock::now() - cli_start));
        if (status != 0) {
            std::fprintf(stderr, "vkr38xx-cli %s failed (%d)\n", cli_option, status);
            return 1;
        }
    }
    const double window_ms = median(window);
    const double cli_ms = median(cli);
    std::printf("runs: %d\n", runs);
    std::printf("vkr38xx-dld to running view: median %.1f ms (min %.1f, max %.1f)\n", window_ms,
                *std::min_element(window.begin(), window.end()), *std::max_element(window.begin(), window.end()));
    std::printf("vkr38xx-cli %s: median %.1f ms\n", cli_option, cli_ms);
    std::printf("ratio window / cli: %.1f\n", window_ms / cli_ms);
    std::printf("goal: under %.0f ms: %s\n", GOAL_MS, window_ms < GOAL_MS ? "met" : "NOT met");
    return 0;
}
