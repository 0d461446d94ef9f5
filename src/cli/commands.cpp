/*
 * Builds the command table and gives the commands their shared ways to report errors, name exit
 * statuses and write the bytes of a read. The reporting functions pass through reportError, which
 * shows the error line and keeps its text, and then hand back the status the command ends with.
 * main turns that status into a last line with verdictLine, or puts lastError into a JSON object
 * when the command made no report. For a read, outputOption checks the -o text, outputTarget
 * resolves it and writeReadOutput sends the bytes there.
 */
#include "commands.h"

#include "cli_session.h"
#include "project_files.h"

#include "stop_signal.h"
#include "terminal_view.h"
#include "text_out.h"

#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <mutex>

namespace {

// Guards last_error, which reportError writes and lastError copies out under the lock.
std::mutex error_mutex;
QString last_error;

QString reportError(const QString &text)
{
    {
        std::lock_guard lock(error_mutex);
        last_error = text;
    }
    // Printed after the lock is released, so a slow terminal does not hold up a caller of
    // lastError.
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
    // EXIT_FAILED has no case of its own and lands here, as does any status added without one.
    default:
        return QStringLiteral("chip");
    }
}

QString verdictLine(const QString &command, int status)
{
    if (status == EXIT_OK)
        return command + QStringLiteral(": passed");
    if (status == EXIT_STOPPED || status == EXIT_TERMINATED)
        return QStringLiteral("%1: stopped (%2)").arg(command, status == EXIT_STOPPED ? QStringLiteral("Ctrl-C")
                                                                                     : stop_signal::name());
    return QStringLiteral("%1: failed (%2)").arg(command, exitKind(status));
}

QString lastError()
{
    std::lock_guard lock(error_mutex);
    return last_error;
}

ArgSpec outputOption()
{
    return option(QStringLiteral("-o"), QStringLiteral("FILE"),
                  QStringLiteral("writes the bytes read to FILE (\"-\": standard output) instead of showing them"),
                  [](const QString &text) {
                      // Tested before the path checks, which would take "-" for a file of that
                      // name in the current folder. An empty result accepts the argument.
                      if (text == STANDARD_OUTPUT)
                          return QString();
                      const QFileInfo file(QDir::current().absoluteFilePath(text));
                      if (text.isEmpty() || file.isDir())
                          return QStringLiteral("names a folder, not a file: \"%1\"").arg(text);
                      // Only the folder has to exist; the file itself may be new.
                      return file.absoluteDir().exists() ? QString()
                                                         : QStringLiteral("no such folder: %1").arg(file.absolutePath());
                  });
}

QString outputTarget(const CommandArgs &args)
{
    const QString value = args.value(QStringLiteral("o"));
    return value == STANDARD_OUTPUT ? value : absoluteArg(value);
}

QString writeReadOutput(CliSession &session, const QString &target, const Bytes &bytes, std::uint32_t address)
{
    if (target != STANDARD_OUTPUT)
        return saveReadBytes(session, target, bytes, address);
    const std::size_t written = std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    // fwrite may leave bytes in the buffer, so a full disk can show only at the flush; both
    // results are needed to know that everything went out.
    if (std::fflush(stdout) != 0 || written != bytes.size())
        return QStringLiteral("cannot write to standard output");
    // Standard output holds the bytes alone.
    if (!session.options().quiet)
        TerminalView::error(
            QStringLiteral("%1 bytes from %2 written to standard output").arg(bytes.size()).arg(hexText(address, 6)));
    return {};
}

QString hexText(long long value, int digits)
{
    // The prefix stays outside toUpper to keep its small x: 0x1a2b with 6 digits gives "0x001A2B".
    // A longer number is not cut.
    return QStringLiteral("0x") + QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0')).toUpper();
}
