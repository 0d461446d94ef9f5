#pragma once

#include "cli_args.h"
#include "fun/bytes.h"

#include <cstdint>
#include <vector>

class CliSession;

// One command: its name ("chip read"), what it does, its arguments, whether
// it needs a programmer, and its action, which returns the exit status.
struct Command {
    QString name;
    QString help;
    std::vector<ArgSpec> args;
    bool programmer = false;
    bool update_consent = false;  // the firmware update question is answered Yes
    int (*run)(CliSession &session, const CommandArgs &args) = nullptr;
    bool several_programmers = false;  // --device may be repeated
};

// The commands on files: program images, project files, key files.
void addFileCommands(std::vector<Command> &commands);
// The commands on the programmer and its stores.
void addProgrammerCommands(std::vector<Command> &commands);
// The chip utilities.
void addChipCommands(std::vector<Command> &commands);
// The download of a project.
void addDownloadCommands(std::vector<Command> &commands);
// The production station: chip after chip on every programmer.
void addStationCommands(std::vector<Command> &commands);
// The production line's database: records and identity pools.
void addRecordCommands(std::vector<Command> &commands);
// The tool's own settings.
void addToolCommands(std::vector<Command> &commands);

// Every command, in the order the help lists them.
std::vector<Command> allCommands();

// Writes one line to standard output at once, so that it keeps its place
// among the lines of a running operation.
void printLine(const QString &line);
// Reports a usage or input error in one line; returns EXIT_USAGE.
int usageError(const QString &text);
// Reports a failure in one line; returns status, EXIT_FAILED unless given.
int failure(const QString &text, int status = EXIT_FAILED);
// Reports a fault of the station rather than the chip; returns EXIT_STATION.
int stationFault(const QString &text);
// Reports a command a stop signal ended; returns its exit status.
int stoppedError(const QString &text);
// The class of an exit status, as the JSON error object's "kind" names it:
// "chip", "usage", "no-programmer", "station" or "stopped"; empty for EXIT_OK.
QString exitKind(int status);
// A command's last line: "download: passed", "download: failed (station)",
// "download: stopped (SIGTERM)".
QString verdictLine(const QString &command, int status);
// The last error line reported, for the JSON object of a command that ends
// without a report of its own.
QString lastError();
// "0x%0<digits>X"
QString hexText(long long value, int digits = 0);
// Writes the bytes a read gave to target whole or not at all, and says so
// unless the output is JSON; why it could not, or nothing.
QString saveReadBytes(CliSession &session, const QString &target, const Bytes &bytes, std::uint32_t address);

// The -o option of a read: a file, or "-" for standard output.
ArgSpec outputOption();
// Where -o sends a read's bytes: STANDARD_OUTPUT, a file by its absolute
// path, or empty without -o.
QString outputTarget(const CommandArgs &args);
inline const QString STANDARD_OUTPUT = QStringLiteral("-");
// The bytes to standard output for STANDARD_OUTPUT, else saveReadBytes.
QString writeReadOutput(CliSession &session, const QString &target, const Bytes &bytes, std::uint32_t address);
