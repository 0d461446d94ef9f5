#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

// Exit statuses of the command line.
inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_FAILED = 1;
inline constexpr int EXIT_USAGE = 2;
inline constexpr int EXIT_NO_PROGRAMMER = 3;

// Options that come before the command.
struct GlobalOptions {
    bool simulator = false;
    bool no_usb = false;  // programmers only on links and the simulator
    QStringList links;
    std::optional<int> language;  // LANGUAGE_CHINESE or LANGUAGE_ENGLISH
    bool yes = false;
    bool json = false;
    std::optional<int> rate;
    bool help = false;
};

// One command's words after its name: options by name (without dashes) and
// the positional arguments in order. Flags have an empty value.
struct CommandArgs {
    QMap<QString, QString> options;
    QStringList positional;
    bool help = false;

    bool has(const QString &name) const { return options.contains(name); }
    QString value(const QString &name) const { return options.value(name); }
};

// What one command accepts.
struct CommandSyntax {
    QString name;              // "chip read"
    QStringList value_options; // options followed by a value ("addr", "o")
    QStringList flag_options;  // options without a value ("verify")
    int min_positional = 0;
    int max_positional = 0;
    QString usage;  // the arguments after the name, and what the command does
};

struct ParsedLine {
    GlobalOptions global;
    QStringList words;  // the command name and its words, unparsed
};

// Splits the global options from the command; error set for a bad option.
ParsedLine parseGlobal(const QStringList &arguments, QString &error);

// Parses the words after the command's name; error set on bad usage.
CommandArgs parseCommand(const CommandSyntax &syntax, const QStringList &words, QString &error);

// A whole number in decimal or with "0x" in hexadecimal.
std::optional<long long> parseNumber(const QString &text);
