// vkr38xx-cli: the download tool's operations on the terminal.
#include "cli_session.h"
#include "commands.h"
#include "text_out.h"

#include <QCoreApplication>

#include <algorithm>
#include <unistd.h>

namespace {

const char GLOBAL_USAGE[] = R"(Usage: vkr38xx-cli [global options] COMMAND ...

Global options:
  --simulator     use an embedded simulated programmer with a chip attached
  --link PATH     use the programmer on a programmer-link socket (repeatable)
  --no-usb        do not look for programmers on USB
  --lang zh|en    language of the texts (default: the window's setting, else English)
  --yes           answer every question Yes (without it a terminal is asked,
                  anything else is answered No)
  --json          one JSON object per finished operation
  --rate N        communication rate index 0-7 for the chip
  --help          this text; COMMAND --help shows a command's text

Exit status: 0 success, 1 the operation failed, 2 bad usage or bad input file,
3 no programmer found.

Commands:
)";

std::vector<Command> allCommands()
{
    std::vector<Command> commands;
    addDownloadCommands(commands);
    addFileCommands(commands);
    addProgrammerCommands(commands);
    addChipCommands(commands);
    return commands;
}

QString globalUsage(const std::vector<Command> &commands)
{
    qsizetype width = 0;
    for (const Command &c : commands)
        width = std::max<qsizetype>(width, c.syntax.name.size());
    // The names in a column of their own: a name has spaces, its arguments follow after two.
    QString text = QString::fromLatin1(GLOBAL_USAGE);
    for (const Command &c : commands) {
        const QString arguments = c.syntax.usage.section(QLatin1Char('\n'), 0, 0).trimmed();
        QString entry = QStringLiteral("  ") + c.syntax.name;
        if (!arguments.isEmpty())
            entry += QString(width - c.syntax.name.size() + 2, QLatin1Char(' ')) + arguments;
        text += entry + QLatin1Char('\n');
    }
    return text;
}

// The command whose name the words start with; the longest name wins.
const Command *findCommand(const std::vector<Command> &commands, const QStringList &words, qsizetype &used)
{
    const Command *found = nullptr;
    used = 0;
    for (const Command &c : commands) {
        const QStringList name = c.syntax.name.split(QLatin1Char(' '));
        if (name.size() > words.size() || name.size() <= used)
            continue;
        if (std::equal(name.begin(), name.end(), words.begin())) {
            found = &c;
            used = name.size();
        }
    }
    return found;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const std::vector<Command> commands = allCommands();

    QString error;
    const ParsedLine line = parseGlobal(app.arguments().mid(1), error);
    if (!error.isEmpty())
        return usageError(error);
    if (line.global.help || line.words.isEmpty()) {
        writeText(line.global.help ? stdout : stderr, globalUsage(commands), false);
        return line.global.help ? EXIT_OK : EXIT_USAGE;
    }
    qsizetype used = 0;
    const Command *command = findCommand(commands, line.words, used);
    if (!command)
        return usageError(QStringLiteral("unknown command \"%1\"; see vkr38xx-cli --help").arg(line.words.join(QLatin1Char(' '))));
    const CommandArgs args = parseCommand(command->syntax, line.words.mid(used), error);
    if (args.help) {
        QStringList lines = command->syntax.usage.split(QLatin1Char('\n'));
        lines[0] = QStringLiteral("Usage: vkr38xx-cli [global options] %1 %2").arg(command->syntax.name, lines[0]).trimmed();
        writeText(stdout, lines.join(QLatin1Char('\n')), true);
        return EXIT_OK;
    }
    if (!error.isEmpty())
        return usageError(error + QStringLiteral("; see vkr38xx-cli ") + command->syntax.name + QStringLiteral(" --help"));

    TerminalOptions terminal;
    terminal.json = line.global.json;
    terminal.yes = line.global.yes;
    terminal.ask = isatty(STDIN_FILENO) && isatty(STDERR_FILENO);
    terminal.color = isatty(STDOUT_FILENO) && qEnvironmentVariableIsEmpty("NO_COLOR");
    terminal.progress_bar = isatty(STDERR_FILENO);
    CliSession session(app, line.global, terminal);
    if (!session.init(error))
        return failure(error);
    if (command->programmer) {
        const int connected = session.connect(command->update_consent);
        if (connected != EXIT_OK)
            return connected;
    }
    return command->run(session, args);
}
