// Start-up time of the window: from spawning vkr38xx-dld (offscreen, a
// settings file present, the embedded simulator) to its running view being
// built, against a minimal Qt Widgets window (a menu bar and a tree, built
// beside this benchmark) from spawning to shown, in the same run. The tool
// waits a fixed time after showing its window before it loads; the goal is
// the reference times 1.5 plus that wait. Median of several runs each,
// interleaved; run on the release build:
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
// MainDlg::WAIT_VIEW: the pause between showing the window and loading.
constexpr double FIXED_WAIT_MS = 100.0;
constexpr double GOAL_RATIO = 1.5;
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

// Milliseconds from spawning args until they print the running line.
double timeToRunning(const std::vector<std::string> &args, const std::string &cwd, const std::vector<std::string> &env)
{
    const Clock::time_point start = Clock::now();
    const Spawned child = spawn(args, cwd, env);
    if (!waitForLine(child.out, RUNNING_LINE)) {
        std::fprintf(stderr, "%s ended before it was running\n", args.front().c_str());
        std::exit(1);
    }
    const double elapsed = ms(Clock::now() - start);
    finish(child);
    return elapsed;
}

void printTimes(const char *what, const std::vector<double> &times)
{
    std::printf("%s: median %.1f ms (min %.1f, max %.1f)\n", what, median(times),
                *std::min_element(times.begin(), times.end()), *std::max_element(times.begin(), times.end()));
}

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

    // One start of each first: the files are then in the page cache for both.
    timeToRunning({DLD_PATH, "--simulator", "--no-usb"}, cwd, env);
    timeToRunning({REFERENCE_PATH}, cwd, env);
    std::vector<double> window, reference;
    for (int i = 0; i < runs; ++i) {
        window.push_back(timeToRunning({DLD_PATH, "--simulator", "--no-usb"}, cwd, env));
        reference.push_back(timeToRunning({REFERENCE_PATH}, cwd, env));
    }
    const double window_ms = median(window);
    const double reference_ms = median(reference);
    const double ratio = (window_ms - FIXED_WAIT_MS) / reference_ms;
    std::printf("runs: %d\n", runs);
    printTimes("vkr38xx-dld to running view", window);
    printTimes("minimal window (menu bar and tree) to shown", reference);
    std::printf("fixed wait before the load: %.0f ms\n", FIXED_WAIT_MS);
    std::printf("ratio (window - fixed wait) / minimal window: %.2f\n", ratio);
    std::printf("goal: at most %.1f: %s\n", GOAL_RATIO, ratio <= GOAL_RATIO ? "met" : "NOT met");
    return 0;
}
