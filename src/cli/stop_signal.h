#pragma once

#include <QString>

// Ctrl-C (SIGINT), SIGTERM and SIGHUP, as a command sees them. Once watched,
// they are noted instead of ending the program, so that the command stops at
// its next step and leaves the programmer usable; the first one decides the
// exit status.
namespace stop_signal {

// Starts watching, for the rest of the process. The lines are what a signal
// that ends the process at once leaves on standard error and, with JSON
// output, on standard output (each with its newline); %1 stands for the
// signal's name.
void watch(const QString &error_line, const QString &json_line);

// The signal that asked to stop, 0 while none did.
int received();
bool requested();
// EXIT_STOPPED for Ctrl-C, EXIT_TERMINATED for SIGTERM and SIGHUP.
int exitStatus();
// "Ctrl-C", "SIGTERM" or "SIGHUP"; empty while none came.
QString name();

// While one lives, a stop signal ends the process at once with the watched
// lines: the command waits for typed input, and nothing is under way that a
// stop could leave half done.
class AtOnce {
public:
    AtOnce();
    ~AtOnce();
    AtOnce(const AtOnce &) = delete;
    AtOnce &operator=(const AtOnce &) = delete;
};

}  // namespace stop_signal
