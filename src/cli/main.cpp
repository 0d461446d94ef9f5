// vkr38xx-cli: the download tool's operations on the terminal.
#include "cli_session.h"
#include "command_line.h"
#include "commands.h"
#include "stop_signal.h"
#include "text_out.h"

#include "version/version.h"

#include <QCoreApplication>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The JSON error object of a command a stop signal ends at once; %1 is the signal.
QString stopJson(const QString &command)
{
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["command"] = command.toStdString();
    out["ok"] = false;
    out["kind"] = exitKind(EXIT_STOPPED).toStdString();
    out["error"] = (command + QStringLiteral(" stopped by %1 while it waited for input")).toStdString();
    return QString::fromStdString(out.dump());
}

// A command whose output never reached its reader (a full disk under a
// redirection) has not done its job, whatever it did besides.
int withOutputWritten(int status)
{
    const int error = standardOutputError();
    if (error == 0)
        return status;
    const int written = failure(QStringLiteral("cannot write to standard output: %1").arg(QString::fromLocal8Bit(std::strerror(error))),
                                EXIT_STATION);
    return status == EXIT_OK ? written : status;
}

// A standard descriptor the caller closed would be taken by the next file
// opened (the record database, the project file) and written into. It
// gets /dev/null, read-only, so that output to it fails as it should.
void keepStandardDescriptors()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            const int opened = open("/dev/null", O_RDONLY);
            if (opened >= 0 && opened != fd) {
                dup2(opened, fd);
                close(opened);
            }
        }
}

}  // namespace

int main(int argc, char *argv[])
{
    keepStandardDescriptors();
    QCoreApplication app(argc, argv);
    const std::vector<Command> commands = allCommands();
    const Invocation line =
        parseCommandLine(commands, app.arguments().mid(1), QStringLiteral("vkr38xx-cli ") + Version().tool_name);
    if (line.exit) {
        if (*line.exit == EXIT_OK) {
            writeText(stdout, line.text, false);
            return withOutputWritten(EXIT_OK);
        }
        usageError(line.error);
        if (line.global.json)
            CliSession::printError(line.error_command, line.error, *line.exit);
        return *line.exit;
    }
    const QString &command = line.command->name;
    // Only typed input is cut short at once: nothing else is under way then.
    stop_signal::watch(QStringLiteral("error: %1 stopped by %2 while it waited for input").arg(command, QStringLiteral("%1")),
                       line.global.json ? stopJson(command) : QString());

    TerminalOptions terminal;
    terminal.json = line.global.json;
    terminal.yes = line.global.yes;
    terminal.quiet = line.global.quiet;
    terminal.ask = isatty(STDIN_FILENO) && isatty(STDERR_FILENO);
    terminal.color = isatty(STDOUT_FILENO) && qEnvironmentVariableIsEmpty("NO_COLOR");
    terminal.progress_bar = isatty(STDERR_FILENO) && !line.global.quiet && !line.global.progress_lines;
    terminal.progress_lines = line.global.progress_lines;
    CliSession session(app, line.global, terminal);
    int status = [&] {
        QString error;
        if (!session.init(error))
            return stationFault(error);
        session.expectChip(line.command->name.startsWith(QLatin1String("chip ")));
        if (line.command->programmer) {
            const int connected = session.connect(line.command->update_consent);
            if (connected != EXIT_OK)
                return connected;
        }
        return line.command->run(session, line.args);
    }();
    // A failure that came of a stop signal is the stop.
    if (status != EXIT_OK && stop_signal::requested() && status != stop_signal::exitStatus() && !session.reported())
        status = stoppedError(QStringLiteral("%1 stopped by %2").arg(command, stop_signal::name()));
    // With --json every exit prints one object, also one without a report of its own.
    if (line.global.json && status != EXIT_OK && !session.reported())
        CliSession::printError(command, lastError(), status);
    // A download on one programmer ends with its verdict; on several, with
    // their table. One refused as given has its error line alone.
    const bool several = line.args.has(QStringLiteral("all")) || line.global.devices.size() > 1;
    if (command == QLatin1String("download") && !several && !line.global.json && status != EXIT_USAGE)
        printLine(verdictLine(command, status));
    return withOutputWritten(status);
}
