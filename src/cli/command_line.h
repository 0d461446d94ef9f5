#pragma once

#include "cli_args.h"
#include "commands.h"

#include <vector>

// What one command line asks for.
struct Invocation {
    GlobalOptions global;
    const Command *command = nullptr;
    CommandArgs args;
    // Set when parsing decided the outcome: the help or version text for
    // standard output (exit 0), or a usage error (exit 2).
    std::optional<int> exit;
    QString text;
    QString error;
    QString error_command;  // the command or group the error is about, if known
};

// Parses the arguments after the program name. Global options may stand
// anywhere, values also as --opt=value; every argument is checked here, so
// that a bad one is refused before anything connects.
Invocation parseCommandLine(const std::vector<Command> &commands, const QStringList &arguments, const QString &version);

// The help of the whole tool, of a command group ("chip") and of one command.
QString toolHelp(const std::vector<Command> &commands);
QString groupHelp(const std::vector<Command> &commands, const QString &group);
QString commandHelp(const Command &command);
