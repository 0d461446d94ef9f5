#include "commands.h"

#include "stop_signal.h"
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

int failure(const QString &text, int status)
{
    reportError(text);
    return status;
}

int stationFault(const QString &text)
{
    reportError(text);
    return EXIT_STATION;
}

int stoppedError(const QString &text)
{
    reportError(text);
    return stop_signal::exitStatus();
}

QString exitKind(int status)
{
    switch (status) {
    case EXIT_OK:
        return {};
    case EXIT_USAGE:
        return QStringLiteral("usage");
    case EXIT_NO_PROGRAMMER:
        return QStringLiteral("no-programmer");
    case EXIT_STATION:
        return QStringLiteral("station");
    case EXIT_STOPPED:
    case EXIT_TERMINATED:
        return QStringLiteral("stopped");
    default:
        return QStringLiteral("chip");
    }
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
