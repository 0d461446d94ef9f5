#include "stop_signal.h"

#include "cli_args.h"

#include <QByteArray>

#include <csignal>
#include <unistd.h>

namespace stop_signal {
namespace {

constexpr int WATCHED[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int WATCHED_COUNT = sizeof(WATCHED) / sizeof(WATCHED[0]);

volatile std::sig_atomic_t first_signal = 0;
volatile std::sig_atomic_t at_once = 0;

// Made before any signal can come: the handler only writes them.
QByteArray error_lines[WATCHED_COUNT];
QByteArray json_lines[WATCHED_COUNT];

QString nameOf(int signal)
{
    switch (signal) {
    case SIGINT:
        return QStringLiteral("Ctrl-C");
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    case SIGHUP:
        return QStringLiteral("SIGHUP");
    default:
        return {};
    }
}

int statusOf(int signal)
{
    return signal == SIGINT ? EXIT_STOPPED : EXIT_TERMINATED;
}

void writeAll(int fd, const QByteArray &bytes)
{
    const char *at = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, at, static_cast<std::size_t>(left));
        if (n <= 0)
            return;
        at += n;
        left -= n;
    }
}

extern "C" void noteStop(int signal)
{
    if (first_signal == 0)
        first_signal = signal;
    if (!at_once)
        return;
    for (int i = 0; i < WATCHED_COUNT; ++i)
        if (WATCHED[i] == first_signal) {
            writeAll(STDERR_FILENO, error_lines[i]);
            writeAll(STDOUT_FILENO, json_lines[i]);
            ::_exit(statusOf(first_signal));
        }
    ::_exit(statusOf(first_signal));
}

}  // namespace

void watch(const QString &error_line, const QString &json_line)
{
    for (int i = 0; i < WATCHED_COUNT; ++i) {
        // Typed input is cut short mid-line: the message starts a line of its own.
        error_lines[i] = "\n" + error_line.arg(nameOf(WATCHED[i])).toUtf8() + "\n";
        json_lines[i] = json_line.isEmpty() ? QByteArray() : json_line.arg(nameOf(WATCHED[i])).toUtf8() + "\n";
    }
    struct sigaction action {};
    action.sa_handler = noteStop;
    // Blocking calls go on after the handler; every wait checks requested().
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (const int signal : WATCHED)
        sigaddset(&action.sa_mask, signal);
    for (const int signal : WATCHED)
        sigaction(signal, &action, nullptr);
}

int received()
{
    return first_signal;
}

bool requested()
{
    return first_signal != 0;
}

int exitStatus()
{
    return statusOf(first_signal);
}

QString name()
{
    return nameOf(first_signal);
}

AtOnce::AtOnce()
{
    at_once = 1;
    // A signal that came before the wait began ends it before it starts.
    if (first_signal != 0)
        noteStop(first_signal);
}

AtOnce::~AtOnce()
{
    at_once = 0;
}

}  // namespace stop_signal
