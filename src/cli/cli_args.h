#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

// Exit statuses of the command line.
inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_FAILED = 1;
inline constexpr int EXIT_USAGE = 2;
inline constexpr int EXIT_NO_PROGRAMMER = 3;
// The station could not do its part: the line's database unreachable or
// refusing, a record not committed, a pool used up, an identity store not
// writable. Not the chip's fault.
inline constexpr int EXIT_STATION = 4;
// Stopped by Ctrl-C, as a shell reports a process ended by SIGINT.
inline constexpr int EXIT_STOPPED = 130;
// Stopped by SIGTERM or SIGHUP, as a shell reports a process ended by SIGTERM.
inline constexpr int EXIT_TERMINATED = 143;

// Options that apply to every command; they may stand anywhere on the line.
struct GlobalOptions {
    bool simulator = false;
    std::optional<int> sim_chip;  // the simulated chip's model; none: it follows the chosen chip
    bool no_usb = false;  // programmers only on links and the simulator
    QStringList links;
    // Programmers by path or serial number; empty: the only one. Only a
    // download takes several, one run on each.
    QStringList devices;
    std::optional<int> language;  // LANGUAGE_CHINESE or LANGUAGE_ENGLISH
    bool yes = false;
    bool update_firmware = false;  // an outdated programmer firmware is updated
    bool json = false;
    bool quiet = false;   // results and errors only
    bool verbose = false;
    bool progress_lines = false;  // progress as lines on standard error
    std::optional<int> rate;
};

// One command's words after its name: options by name (without dashes) and
// the positional arguments in order. Flags have an empty value. Every value
// has passed its argument's check.
struct CommandArgs {
    QMap<QString, QString> options;
    QStringList positional;

    bool has(const QString &name) const { return options.contains(name); }
    QString value(const QString &name) const { return options.value(name); }
    // A checked number argument: an option by name, or a positional by index.
    long long number(const QString &name) const;
    long long number(qsizetype index) const;
    // A number option, or fallback when it is not given.
    long long number(const QString &name, long long fallback) const;
};

// Why an argument's text is refused; empty when it is accepted.
using ArgCheck = std::function<QString(const QString &text)>;

// One argument of a command: a positional ("ADDR"), an option with a value
// ("--mode" with value "M", or "-o" with "FILE") or a flag ("--verify").
struct ArgSpec {
    QString name;
    QString value;  // the value's name for options; empty for positionals and flags
    QString help;
    ArgCheck check;
    bool flag = false;
    bool optional = false;  // positionals only

    bool isPositional() const { return !name.startsWith(QLatin1Char('-')); }
    // The name without dashes, as CommandArgs keys options.
    QString key() const;
};

ArgSpec positional(const QString &name, const QString &help, ArgCheck check = {});
ArgSpec option(const QString &name, const QString &value, const QString &help, ArgCheck check = {});
ArgSpec flag(const QString &name, const QString &help);

// The checks arguments use.
ArgCheck numberIn(long long min, long long max);
ArgCheck oneOf(const QStringList &choices);
ArgCheck existingFile();
ArgCheck existingDirectory();

// A whole number in decimal or with "0x" in hexadecimal, times 1024 with a
// K after it, 1048576 with an M ("4K", "1M", "0x10K").
std::optional<long long> parseNumber(const QString &text);
