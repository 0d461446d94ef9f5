// The download on several programmers at once: one process per programmer,
// each with its own session and connection, so that one programmer's failure
// or unplugging never touches the others.
#include "cmd_download_all.h"

#include "cli_session.h"
#include "commands.h"
#include "line_settings.h"
#include "password_input.h"
#include "project_files.h"
#include "stop_signal.h"
#include "text_out.h"

#include "fun/hex_text.h"
#include "project/json_project.h"
#include "project/project_param.h"
#include "record/record_database.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <memory>

namespace {

using Json = nlohmann::ordered_json;

// A run that has said nothing for this long is taken for hung and ended.
// Every step of a download says something far sooner; a busy record
// database holds a run up to half a minute.
constexpr qint64 SILENCE_LIMIT_MS = 120000;
// Also how soon a stop signal is passed on to the runs.
constexpr int WATCH_INTERVAL_MS = 50;

// The command line as given, for one programmer: without --all, --device,
// the password file and the output options, with that programmer's
// --device, JSON output and progress lines. A password comes on standard input.
QStringList childArguments(const QString &device, const std::optional<Bytes> &mac, bool password)
{
    const QStringList given = QCoreApplication::arguments().mid(1);
    QStringList out{QStringLiteral("--json"), QStringLiteral("--progress-lines"), QStringLiteral("--device"), device};
    static const QStringList with_value{QStringLiteral("--device"), QStringLiteral("--mac-value"),
                                        QStringLiteral("--password-file")};
    static const QStringList flags{QStringLiteral("--all"),     QStringLiteral("--json"), QStringLiteral("--quiet"),
                                   QStringLiteral("-q"),        QStringLiteral("--verbose"), QStringLiteral("-v"),
                                   QStringLiteral("--progress-lines")};
    for (qsizetype i = 0; i < given.size(); ++i) {
        const QString &word = given[i];
        if (with_value.contains(word)) {
            ++i;
            continue;
        }
        if (flags.contains(word) || with_value.contains(word.section(QLatin1Char('='), 0, 0)))
            continue;
        out << word;
    }
    if (mac)
        out << QStringLiteral("--mac-value") << spacedHex(*mac).remove(QLatin1Char(' '));
    if (password)
        out << QStringLiteral("--password-file") << QStringLiteral("-");
    return out;
}


enum class RunResult { Passed, Failed, Stopped };

// One programmer's run as its process goes.
struct ProgrammerRun {
    ProgrammerEntry programmer;
    std::optional<Bytes> given_mac;  // worked out here when there is no pool
    std::unique_ptr<QProcess> process;
    QByteArray error_text;           // its standard error not yet split into lines
    QString step;                    // the step in progress
    qint64 heard_ms = 0;             // when it last said something
    bool done = false;
    bool signalled = false;          // the stop signal has been passed on to it
    RunResult result = RunResult::Failed;
    int status = EXIT_FAILED;        // its exit status
    bool mac_given_back = false;     // the run ended before its chip could have received it
    QString error;
    QString mac;
    qint64 ms = 0;
};

QString resultText(RunResult result)
{
    switch (result) {
    case RunResult::Passed:
        return QStringLiteral("passed");
    case RunResult::Stopped:
        return QStringLiteral("stopped");
    case RunResult::Failed:
        break;
    }
    return QStringLiteral("failed");
}

bool isStopStatus(int status)
{
    return status == EXIT_STOPPED || status == EXIT_TERMINATED;
}

// Takes the run's progress lines and its last error line from its standard
// error; shows each step and every tenth of its progress.
void takeErrorLines(ProgrammerRun &run, bool show)
{
    run.error_text += run.process->readAllStandardError();
    for (qsizetype end = run.error_text.indexOf('\n'); end >= 0; end = run.error_text.indexOf('\n')) {
        const QString line = QString::fromUtf8(run.error_text.left(end)).trimmed();
        run.error_text.remove(0, end + 1);
        static const QLatin1String progress("progress: ");
        if (!line.startsWith(progress)) {
            if (line.startsWith(QLatin1String("error: ")))
                run.error = line.mid(7);
            continue;
        }
        const QString what = line.mid(progress.size());
        const bool percent = what.endsWith(QLatin1Char('%'));
        if (!percent)
            run.step = what;
        if (show)
            printLine(QStringLiteral("[%1] %2").arg(run.programmer.path,
                                                    percent ? run.step + QStringLiteral(": ") + what : what));
    }
}

// Completes a run from its exit and its JSON reports: the download's, then
// the verify's when there is one. stopping: the command passed a stop signal on.
void finishRun(ProgrammerRun &run, int code, QProcess::ExitStatus exit, bool stopping)
{
    run.done = true;
    if (exit == QProcess::NormalExit)
        run.status = code;
    // Signalled before it watched for stop signals, it ended at once, before its download began.
    else if (stopping)
        run.status = stop_signal::exitStatus();
    run.result = exit == QProcess::NormalExit && code == EXIT_OK ? RunResult::Passed
                 : isStopStatus(run.status)                     ? RunResult::Stopped
                                                                : RunResult::Failed;
    // A run that reported, and said its chip never got the value (or never
    // took one), gives it back; one that said nothing may have sent it.
    run.mac_given_back = false;
    for (const QByteArray &text : run.process->readAllStandardOutput().split('\n')) {
        const Json report = Json::parse(text.toStdString(), nullptr, false);
        if (!report.is_object() || !report.contains("command"))
            continue;
        if (report.contains("error") && report["error"].is_string())
            run.error = QString::fromStdString(report["error"].get<std::string>());
        const Json &data = report.contains("data") ? report["data"] : Json();
        run.mac_given_back = !data.is_object() || !data.contains("mac")
                             || data.value("identity", std::string()) == "given back";
        if (run.mac.isEmpty() && data.is_object() && data.contains("mac") && data["mac"].is_string())
            run.mac = QString::fromStdString(data["mac"].get<std::string>());
    }
    if (run.mac_given_back)
        run.mac.clear();
    else if (run.mac.isEmpty() && run.given_mac)
        run.mac = spacedHex(*run.given_mac);
    if (run.result == RunResult::Passed)
        run.error.clear();
    else if (run.error.isEmpty() && run.result == RunResult::Stopped)
        run.error = QStringLiteral("stopped by %1 before its download began").arg(stop_signal::name());
    else if (run.error.isEmpty())
        run.error = exit == QProcess::NormalExit ? QStringLiteral("exit status %1").arg(code)
                                                 : QStringLiteral("the run ended without a result");
}

// The command's exit status from its runs': the gravest class among them.
// The project file's values go out in the runs' order, so the file's next
// value can only move back over the last of them: it moves back to the first
// of the trailing runs whose chips never got theirs. A value given back ahead
// of one used stays spent (a gap, named here), never issued twice.
// written: the next value this download left in the file, if it moved it.
void giveBackUnsent(const std::vector<ProgrammerRun> &runs, const QString &project_file, const std::optional<Bytes> &written)
{
    std::size_t first_unsent = runs.size();
    while (first_unsent > 0 && runs[first_unsent - 1].given_mac && runs[first_unsent - 1].mac_given_back)
        --first_unsent;
    for (std::size_t i = 0; i < first_unsent; ++i)
        if (runs[i].given_mac && runs[i].mac_given_back)
            TerminalView::error(QStringLiteral("note: the MAC %1 reached no chip, but a later MAC was used: it is left out")
                                    .arg(spacedHex(*runs[i].given_mac)));
    if (first_unsent == runs.size() || !written)
        return;
    const Bytes &back = *runs[first_unsent].given_mac;
    QString error;
    if (storeMacValue(project_file, written, back, error))
        TerminalView::error(QStringLiteral("note: %1 of the MACs reached no chip; %2 holds %3 again as the next one")
                                .arg(runs.size() - first_unsent)
                                .arg(project_file, spacedHex(back)));
    else
        TerminalView::error(QStringLiteral("error: the MACs that reached no chip could not be given back: ") + error);
}

int combinedStatus(const std::vector<ProgrammerRun> &runs)
{
    static const int gravest_first[] = {EXIT_STATION, EXIT_USAGE, EXIT_NO_PROGRAMMER, EXIT_FAILED, EXIT_TERMINATED,
                                        EXIT_STOPPED};
    for (const int status : gravest_first)
        for (const ProgrammerRun &run : runs)
            if (run.status == status && run.result != RunResult::Passed)
                return status;
    for (const ProgrammerRun &run : runs)
        if (run.result != RunResult::Passed)
            return EXIT_FAILED;
    return EXIT_OK;
}

// One row per programmer, columns as wide as their longest entry.
void printTable(const std::vector<ProgrammerRun> &runs)
{
    const QStringList head{QStringLiteral("programmer"), QStringLiteral("serial"), QStringLiteral("result"),
                           QStringLiteral("MAC"), QStringLiteral("seconds")};
    std::vector<QStringList> rows;
    for (const ProgrammerRun &run : runs)
        rows.push_back({run.programmer.path, run.programmer.serial, resultText(run.result), run.mac,
                        QString::number(double(run.ms) / 1000.0, 'f', 2)});
    QStringList errors{QStringLiteral("error")};
    for (const ProgrammerRun &run : runs)
        errors << run.error;
    for (const QString &line : tableLines(head, rows, errors))
        printLine(line);
}

qsizetype countOf(const std::vector<ProgrammerRun> &runs, RunResult result)
{
    return std::count_if(runs.begin(), runs.end(), [&](const ProgrammerRun &run) { return run.result == result; });
}

// "2 passed, 1 failed, 0 stopped"
QString countsText(const std::vector<ProgrammerRun> &runs)
{
    return QStringLiteral("%1 passed, %2 failed, %3 stopped")
        .arg(countOf(runs, RunResult::Passed))
        .arg(countOf(runs, RunResult::Failed))
        .arg(countOf(runs, RunResult::Stopped));
}

}  // namespace

std::vector<ProgrammerEntry> selectProgrammers(CliSession &session, const CommandArgs &args, int &status)
{
    const std::vector<ProgrammerEntry> found = session.programmers();
    const QStringList &names = session.options().devices;
    std::vector<ProgrammerEntry> chosen;
    if (args.has(QStringLiteral("all"))) {
        if (!names.isEmpty()) {
            status = usageError(QStringLiteral("--all takes every programmer found; name them with --device or use --all"));
            return {};
        }
        for (const ProgrammerEntry &entry : found)
            if (entry.mode == QLatin1String("application"))
                chosen.push_back(entry);
        if (chosen.empty()) {
            status = failure(QStringLiteral("no programmer found"), EXIT_NO_PROGRAMMER);
        }
        return chosen;
    }
    std::vector<QString> named_by(names.size());
    for (qsizetype i = 0; i < names.size(); ++i) {
        std::vector<const ProgrammerEntry *> matches;
        for (const ProgrammerEntry &entry : found)
            if (entry.path == names[i] || entry.serial == names[i])
                matches.push_back(&entry);
        if (matches.empty()) {
            status = failure(CliSession::unknownProgrammerText(names[i]), EXIT_NO_PROGRAMMER);
            return {};
        }
        if (matches.size() > 1) {
            QStringList paths;
            for (const ProgrammerEntry *entry : matches)
                paths << entry->path;
            status = usageError(QStringLiteral("the serial number \"%1\" belongs to %2 programmers (%3); name them by path")
                                    .arg(names[i])
                                    .arg(matches.size())
                                    .arg(paths.join(QStringLiteral(", "))));
            return {};
        }
        for (std::size_t j = 0; j < chosen.size(); ++j)
            if (chosen[j].path == matches.front()->path) {
                status = usageError(QStringLiteral("--device %1 and --device %2 are the same programmer %3")
                                        .arg(named_by[j], names[i], chosen[j].path));
                return {};
            }
        named_by[chosen.size()] = names[i];
        chosen.push_back(*matches.front());
    }
    return chosen;
}

bool needsOfflinePassword(const Project &project, const CommandArgs &args)
{
    return project.offline.isEnable() && project.dld_mode.getMode() != DLD_CHIP
           && (project.offline.getKey().isEmpty() || args.has(QStringLiteral("password-file")));
}

int takeOfflinePassword(Project &project, const CommandArgs &args)
{
    if (!needsOfflinePassword(project, args))
        return EXIT_OK;
    const auto password = offlinePassword(args);
    if (!password)
        return EXIT_USAGE;
    if (!project.offline.setKey(*password))
        return usageError(QStringLiteral("the offline password is not accepted"));
    return EXIT_OK;
}

int downloadOnSeveral(CliSession &session, const CommandArgs &args)
{
    Gol &gol = session.gol();
    // Each chip gets its own MAC; one value given for all would be written to every chip.
    if (args.has(QStringLiteral("mac-value")))
        return usageError(QStringLiteral("--mac-value gives one chip its MAC; a download on several programmers takes "
                                         "each chip's own from the pool or the project file"));
    int status = EXIT_OK;
    const std::vector<ProgrammerEntry> chosen = selectProgrammers(session, args, status);
    if (chosen.empty())
        return status;
    std::vector<ProgrammerRun> runs(chosen.size());
    for (std::size_t i = 0; i < chosen.size(); ++i)
        runs[i].programmer = chosen[i];

    Project project;
    QString error;
    bool marked = false;
    if (!readProjectFile(gol, args.positional[0], project, error, nullptr, &marked))
        return usageError(error);
    const auto line = lineSettings(args, error);
    if (!line)
        return usageError(error);
    if (args.has(QStringLiteral("mode")))
        project.dld_mode.setMode(static_cast<int>(args.number(QStringLiteral("mode"))));
    // Asked once, for every run.
    std::optional<QString> password;
    if (needsOfflinePassword(project, args)) {
        password = offlinePassword(args);
        if (!password)
            return EXIT_USAGE;
    }
    if (const QString missing = missingDatabase(line->database); !missing.isEmpty())
        return usageError(missing);
    bool pooled = false;
    if (!line->database.isEmpty()) {
        const RecordDatabase database(line->database);
        pooled = database.pool(project.name.getName(), error).has_value();
        if (!error.isEmpty())
            return stationFault(QStringLiteral("%1: %2").arg(database.shownTarget(), error));
    }
    if (marked && !pooled)
        return usageError(QStringLiteral("%1 takes its MAC values from the line's pool, but %2")
                              .arg(absoluteArg(args.positional[0]),
                                   line->database.isEmpty() ? QStringLiteral("no record database is given (--record DB)")
                                                            : QStringLiteral("%1 has no pool \"%2\"")
                                                                  .arg(RecordDatabase::shownTarget(line->database),
                                                                       project.name.getName())));
    // Without a pool the MACs of all chips are given up in the project file
    // at once, and each programmer gets its own (the same one for all when
    // the project's MAC does not advance, as on one programmer).
    std::optional<Bytes> written;
    if (!pooled && project.mac.isSelect() && project.mac.isEnable()) {
        Mac next = project.mac;
        for (ProgrammerRun &run : runs) {
            run.given_mac = next.getData();
            next.setAddOnceData();
        }
        if (next.getData() != project.mac.getData()) {
            if (!storeMacValue(absoluteArg(args.positional[0]), project.mac.getData(), next.getData(), error))
                return stationFault(QStringLiteral("nothing was programmed: the next MAC cannot be kept in the project file (%1)")
                                        .arg(error));
            written = next.getData();
        }
    }

    // A stop signal reaches every run: each stops at its next step and says so.
    const bool show = !session.json() && !session.options().quiet;
    QEventLoop loop;
    std::size_t running = runs.size();
    QElapsedTimer clock;
    clock.start();
    const auto ended = [&](ProgrammerRun &run) {
        run.ms = clock.elapsed();
        const QString seconds = QString::number(double(run.ms) / 1000.0, 'f', 2);
        if (!session.json())
            printLine(run.result == RunResult::Passed
                          ? QStringLiteral("[%1] passed in %2 s%3")
                                .arg(run.programmer.path, seconds,
                                     run.mac.isEmpty() ? QString() : QStringLiteral(", MAC ") + run.mac)
                          : QStringLiteral("[%1] %2 after %3 s: %4")
                                .arg(run.programmer.path, resultText(run.result), seconds, run.error));
        if (--running == 0)
            loop.quit();
    };
    for (ProgrammerRun &run : runs) {
        run.process = std::make_unique<QProcess>();
        QProcess *process = run.process.get();
        QObject::connect(process, &QProcess::readyReadStandardError, &loop, [&, show] {
            run.heard_ms = clock.elapsed();
            takeErrorLines(run, show);
        });
        QObject::connect(process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), &loop,
                         [&](int code, QProcess::ExitStatus exit) {
                             takeErrorLines(run, show);
                             finishRun(run, code, exit, run.signalled);
                             ended(run);
                         });
        QObject::connect(process, &QProcess::errorOccurred, &loop, [&](QProcess::ProcessError what) {
            if (what != QProcess::FailedToStart || run.done)
                return;
            run.done = true;
            run.error = QStringLiteral("the download could not start: ") + run.process->errorString();
            ended(run);
        });
        if (show)
            printLine(QStringLiteral("[%1] downloading").arg(run.programmer.path));
        process->start(QCoreApplication::applicationFilePath(),
                       childArguments(run.programmer.path, run.given_mac, password.has_value()));
        // A run never waits for input: it gets the password, or nothing.
        if (password)
            process->write(password->toUtf8() + '\n');
        process->closeWriteChannel();
    }

    QTimer watchdog;
    QObject::connect(&watchdog, &QTimer::timeout, &loop, [&] {
        for (ProgrammerRun &run : runs) {
            if (run.done || run.process->state() != QProcess::Running)
                continue;
            if (stop_signal::requested() && !run.signalled) {
                run.signalled = true;
                ::kill(static_cast<pid_t>(run.process->processId()), stop_signal::received());
            }
            if (clock.elapsed() - run.heard_ms > SILENCE_LIMIT_MS) {
                run.error = QStringLiteral("no sign of the run for %1 s; ended").arg(SILENCE_LIMIT_MS / 1000);
                run.process->kill();
            }
        }
    });
    watchdog.start(WATCH_INTERVAL_MS);
    if (running > 0)
        loop.exec();

    if (!pooled)
        giveBackUnsent(runs, absoluteArg(args.positional[0]), written);

    Json table = Json::array();
    if (!session.json()) {
        printTable(runs);
        printLine(countsText(runs));
    }
    for (const ProgrammerRun &run : runs) {
        Json item = Json::object();
        item["programmer"] = run.programmer.path.toStdString();
        item["serial"] = run.programmer.serial.toStdString();
        item["ok"] = run.result == RunResult::Passed;
        item["result"] = resultText(run.result).toStdString();
        if (run.result != RunResult::Passed)
            item["kind"] = exitKind(run.status).toStdString();
        if (!run.mac.isEmpty())
            item["mac"] = run.mac.toStdString();
        item["seconds"] = double(run.ms) / 1000.0;
        if (!run.error.isEmpty())
            item["error"] = run.error.toStdString();
        table.push_back(item);
    }
    Json data = Json::object();
    data["runs"] = table;
    for (const RunResult result : {RunResult::Passed, RunResult::Failed, RunResult::Stopped})
        data[resultText(result).toStdString()] = countOf(runs, result);
    const qsizetype failed = countOf(runs, RunResult::Failed);
    const qsizetype stopped = countOf(runs, RunResult::Stopped);
    QString not_passed;
    if (failed + stopped > 0)
        not_passed = QStringLiteral("%1 of %2 programmers failed").arg(failed).arg(runs.size())
                     + (stopped ? QStringLiteral(", %1 stopped").arg(stopped) : QString());
    return session.report(QStringLiteral("download"), not_passed.isEmpty(), data, not_passed, combinedStatus(runs));
}
