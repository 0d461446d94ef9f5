/*
 * Gets a secret from a file, from standard input or from a prompt without echo. secretInput
 * chooses the source, and askPassword holds an EchoOff object while the line is typed. EchoOff
 * shares saved_mode and echo_is_off with the signal handler, so only one such object may be alive
 * at a time.
 */
#include "password_input.h"

#include "commands.h"
#include "project/project_param.h"
#include "text_in.h"
#include "text_out.h"

#include <csignal>
#include <termios.h>
#include <unistd.h>

namespace {

// The terminal mode to put back if a signal ends the program while echo is off.
termios saved_mode{};
// Of a type that a signal handler may read while the main code is writing it.
volatile std::sig_atomic_t echo_is_off = 0;

// Raising the signal again under its default action ends the program by that signal, so the caller
// sees the true cause and not an ordinary exit.
extern "C" void restoreEchoAndRaise(int signal_number)
{
    if (echo_is_off)
        tcsetattr(STDIN_FILENO, TCSANOW, &saved_mode);
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

// Switches echo off for its lifetime; Ctrl-C or a termination while it is
// off still gives the terminal its echo back.
class EchoOff {
public:
    EchoOff()
    {
        // If the mode cannot be read, nothing has been changed yet; active_ stays false and the
        // destructor has nothing to undo.
        if (tcgetattr(STDIN_FILENO, &saved_mode) != 0)
            return;
        struct sigaction action {};
        action.sa_handler = restoreEchoAndRaise;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, &old_int_);
        sigaction(SIGTERM, &action, &old_term_);
        termios quiet = saved_mode;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        // Set before echo goes off, with saved_mode filled and the handlers in place, so that a
        // signal at any point from here on restores the terminal.
        echo_is_off = 1;
        active_ = tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
        if (!active_)
            restoreHandlers();
    }
    ~EchoOff()
    {
        if (!active_)
            return;
        // The terminal comes first: while the mode is being put back, the handlers must still be
        // there to do it.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_mode);
        restoreHandlers();
    }
    EchoOff(const EchoOff &) = delete;
    EchoOff &operator=(const EchoOff &) = delete;

    bool active() const { return active_; }

private:
    void restoreHandlers()
    {
        echo_is_off = 0;
        sigaction(SIGINT, &old_int_, nullptr);
        sigaction(SIGTERM, &old_term_, nullptr);
    }

    struct sigaction old_int_ {};
    struct sigaction old_term_ {};
    bool active_ = false;
};

std::optional<QString> askPassword(const QString &prompt)
{
    if (!isatty(STDIN_FILENO))
        return std::nullopt;
    // The prompt goes to standard error, so it does not mix with output that is redirected or
    // parsed.
    writeText(stderr, prompt + QStringLiteral(": "), false);
    std::optional<QByteArray> line;
    {
        const EchoOff quiet;
        // Without echo off the password would show as it is typed.
        if (quiet.active())
            line = readStdinLine();
    }
    // The Enter key was not echoed either, so the line break is written here.
    writeText(stderr, QString(), true);
    if (!line)
        return std::nullopt;
    return QString::fromUtf8(*line);
}

} // namespace

// The value of what must not be empty, since its first letter is capitalised for the prompt:
// "offline password" asks "Offline password: ".
std::optional<QString> secretInput(const CommandArgs &args, const QString &what, bool confirm)
{
    if (!args.has(QStringLiteral("password-file"))) {
        QString prompt = what;
        prompt[0] = prompt[0].toUpper();
        const auto typed = askPassword(prompt);
        if (!typed) {
            usageError(QStringLiteral("the %1 comes from the terminal or --password-file F").arg(what));
            return std::nullopt;
        }
        // If the second entry cannot be read, the empty optional compares unequal to the first,
        // and the case is reported as a difference.
        if (confirm && askPassword(QStringLiteral("Repeat the ") + what) != typed) {
            usageError(QStringLiteral("the two entries of the %1 differ").arg(what));
            return std::nullopt;
        }
        return typed;
    }
    const QString path = args.value(QStringLiteral("password-file"));
    if (path == QLatin1String("-")) {
        const auto line = readStdinLine();
        if (!line) {
            usageError(QStringLiteral("--password-file -: no line on standard input"));
            return std::nullopt;
        }
        return QString::fromUtf8(*line);
    }
    const auto content = readSmallFile(path);
    if (!content) {
        usageError(QStringLiteral("cannot read the password file %1 (a regular file of at most %2 bytes)")
                       .arg(path)
                       .arg(SMALL_INPUT_MAX));
        return std::nullopt;
    }
    // A file without a line break is taken whole. "secret\r\nnote" gives "secret"; blanks are
    // kept, as they may belong to the password.
    const qsizetype end = content->indexOf('\n');
    QString text = QString::fromUtf8(end < 0 ? *content : content->left(end));
    while (text.endsWith(QLatin1Char('\r')))
        text.chop(1);
    return text;
}

std::optional<QString> offlinePassword(const CommandArgs &args)
{
    // On none, secretInput has already reported why, so nothing more is printed. The length check
    // counts UTF-8 bytes and not characters: an "é" takes two.
    const std::optional<QString> password = secretInput(args, QStringLiteral("offline password"), false);
    // The programmer keeps OFFLINE_KLMAX bytes: a longer password would be cut
    // to one the operator never chose.
    if (password && password->toUtf8().size() > OFFLINE_KLMAX) {
        usageError(QStringLiteral("the offline password is longer than the %1 bytes the programmer stores").arg(OFFLINE_KLMAX));
        return std::nullopt;
    }
    return password;
}
