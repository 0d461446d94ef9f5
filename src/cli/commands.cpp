#include "commands.h"

#include "terminal_view.h"
#include "text_out.h"

#include <mutex>

namespace {

std::mutex error_mutex;
QString last_error;

QString reportError(const QString &text)
{
    {
        std::lock_guard lock(error_mutex);
        last_error = text;
    }
    TerminalView::error(QStringLiteral("error: ") + text);
    return text;
}

} // namespace

std::vector<Command> allCommands()
{
    std::vector<Command> commands;
    addDownloadCommands(commands);
    addStationCommands(commands);
    addFileCommands(commands);
    addProgrammerCommands(commands);
    addChipCommands(commands);
    addRecordCommands(commands);
    addToolCommands(commands);
    return commands;
}

void printLine(const QString &line)
{
    writeText(stdout, line, true);
}

int usageError(const QString &text)
{
    reportError(text);
    return EXIT_USAGE;
}

int failure(const QString &text)
{
    reportError(text);
    return EXIT_FAILED;
}

int stationFault(const QString &text)
{
    reportError(text);
    return EXIT_STATION;
}

QString lastError()
{
    std::lock_guard lock(error_mutex);
    return last_error;
}

QString hexText(long long value, int digits)
{
    return QStringLiteral("0x") + QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0')).toUpper();
}
