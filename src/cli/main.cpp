// vkr38xx-cli: the download tool's operations on the terminal.
#include "cli_session.h"
#include "command_line.h"
#include "commands.h"
#include "text_out.h"

#include "version/version.h"

#include <QCoreApplication>

#include <unistd.h>

// Parses first, so that help and usage errors end the program before a session exists.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // The parsed line holds its command as a bare pointer, so this list has to live until the end
    // of main.
    const std::vector<Command> commands = allCommands();
    const Invocation line =
        parseCommandLine(commands, app.arguments().mid(1), QStringLiteral("vkr38xx-cli ") + Version().tool_name);
    if (line.exit) {
        if (*line.exit == EXIT_OK) {
            writeText(stdout, line.text, false);
            return EXIT_OK;
        }
        usageError(line.error);
        if (line.global.json)
            CliSession::printError(line.error_command, line.error);
        return *line.exit;
    }

    TerminalOptions terminal;
    terminal.json = line.global.json;
    terminal.yes = line.global.yes;
    terminal.quiet = line.global.quiet;
    // A question is written to standard error and its reply read from standard input, so both must
    // be terminals.
    terminal.ask = isatty(STDIN_FILENO) && isatty(STDERR_FILENO);
    // A NO_COLOR that is set but empty counts as not set.
    terminal.color = isatty(STDOUT_FILENO) && qEnvironmentVariableIsEmpty("NO_COLOR");
    terminal.progress_bar = isatty(STDERR_FILENO) && !line.global.quiet && !line.global.progress_lines;
    terminal.progress_lines = line.global.progress_lines;
    CliSession session(app, line.global, terminal);
    // The lambda lets a failed init or connect return early and still pass the JSON check below.
    const int status = [&] {
        QString error;
        if (!session.init(error))
            return failure(error);
        // The blank in the prefix limits the match to commands of the group, such as "chip read".
        session.expectChip(line.command->name.startsWith(QLatin1String("chip ")));
        if (line.command->programmer) {
            const int connected = session.connect(line.command->update_consent);
            if (connected != EXIT_OK)
                return connected;
        }
        return line.command->run(session, line.args);
    }();
    // With --json every exit prints one object, also one without a report of its own.
    if (line.global.json && status != EXIT_OK && !session.reported())
        CliSession::printError(line.command->name, lastError());
    return status;
}
