// The download on every programmer found at once: one process per programmer,
// each with its own session and connection, so that one programmer's failure
// or unplugging never touches the others.
#include "cmd_download_all.h"

#include "cli_session.h"
#include "commands.h"
#include "line_settings.h"
#include "project_files.h"

#include "fun/hex_text.h"
#include "project/json_project.h"
#include "record/record_database.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>

#include <memory>

namespace {

using Json = nlohmann::ordered_json;

// The command line as given, for one programmer: without --all, --device and
// the output options, with --device path and JSON output.
QStringList childArguments(const QString &device, const std::optional<Bytes> &mac)
{
    QStringList given = QCoreApplication::arguments().mid(1);
    QStringList out{QStringLiteral("--json"), QStringLiteral("--device"), device};
    for (qsizetype i = 0; i < given.size(); ++i) {
        const QString &word = given[i];
        if (word == QLatin1String("--device") || word == QLatin1String("--mac-value")) {
            ++i;
            continue;
        }
        if (word == QLatin1String("--all") || word == QLatin1String("--json") || word == QLatin1String("--quiet")
            || word == QLatin1String("--verbose") || word.startsWith(QLatin1String("--device="))
            || word.startsWith(QLatin1String("--mac-value=")))
            continue;
        out << word;
    }
    if (mac)
        out << QStringLiteral("--mac-value") << spacedHex(*mac).remove(QLatin1Char(' '));
    return out;
}

struct StationRun {
    QString path;
    std::unique_ptr<QProcess> process;
    bool ok = false;
    QString error;
    QString mac;
    qint64 ms = 0;
};

}  // namespace

int downloadAll(CliSession &session, const CommandArgs &args)
{
    Gol &gol = session.gol();
    std::vector<StationRun> runs;
    for (const ProgrammerEntry &entry : session.programmers())
        if (entry.mode == QLatin1String("application")) {
            StationRun run;
            run.path = entry.path;
            runs.push_back(std::move(run));
        }
    if (runs.empty())
        return failure(QStringLiteral("no programmer found"));

    // Without a pool the MACs of all chips are given up in the project file
    // at once, and each programmer gets its own.
    Project project;
    QString error;
    if (!readProjectFile(gol, args.positional[0], project, error))
        return usageError(error);
    const auto line = lineSettings(args, error);
    if (!line)
        return usageError(error);
    bool pooled = false;
    if (!line->database.isEmpty()) {
        const RecordDatabase database(line->database);
        pooled = database.pool(project.name.getName(), error).has_value();
        if (!error.isEmpty())
            return failure(QStringLiteral("%1: %2").arg(database.shownTarget(), error));
    }
    std::vector<std::optional<Bytes>> macs(runs.size());
    if (!pooled && project.mac.isSelect() && project.mac.isEnable()) {
        Mac next = project.mac;
        for (auto &mac : macs) {
            mac = next.getData();
            if (!next.setAddOnceData())
                break;
        }
        if (next.getData() != project.mac.getData()
            && !storeMacValue(absoluteArg(args.positional[0]), next.getData(), error))
            return failure(QStringLiteral("nothing was programmed: the next MAC cannot be kept in the project file (%1)")
                               .arg(error));
    }

    QEventLoop loop;
    std::size_t running = runs.size();
    QElapsedTimer clock;
    clock.start();
    for (std::size_t i = 0; i < runs.size(); ++i) {
        StationRun &run = runs[i];
        run.process = std::make_unique<QProcess>();
        QObject::connect(run.process.get(), qOverload<int, QProcess::ExitStatus>(&QProcess::finished), &loop, [&, i](int code, QProcess::ExitStatus status) {
            StationRun &done = runs[i];
            done.ms = clock.elapsed();
            const QList<QByteArray> out = done.process->readAllStandardOutput().split('\n');
            Json report;
            for (const QByteArray &text : out)
                if (const Json j = Json::parse(text.toStdString(), nullptr, false); j.is_object() && j.contains("command"))
                    report = j;
            done.ok = status == QProcess::NormalExit && code == EXIT_OK;
            if (report.is_object()) {
                if (report.contains("error") && report["error"].is_string())
                    done.error = QString::fromStdString(report["error"].get<std::string>());
            } else if (!done.ok) {
                done.error = status == QProcess::NormalExit ? QStringLiteral("exit %1").arg(code) : QStringLiteral("ended");
            }
            if (macs[i])
                done.mac = spacedHex(*macs[i]);
            if (!session.json())
                printLine(QStringLiteral("[%1] %2%3").arg(done.path, done.ok ? QStringLiteral("passed") : QStringLiteral("failed"),
                                                          done.error.isEmpty() ? QString() : QStringLiteral(": ") + done.error));
            if (--running == 0)
                loop.quit();
        });
        if (!session.json())
            printLine(QStringLiteral("[%1] downloading").arg(run.path));
        run.process->start(QCoreApplication::applicationFilePath(), childArguments(run.path, macs[i]));
    }
    loop.exec();

    int failed = 0;
    Json table = Json::array();
    if (!session.json())
        printLine(QStringLiteral("%1  %2  %3").arg(QStringLiteral("programmer"), -40).arg(QStringLiteral("result"), -7).arg(QStringLiteral("seconds")));
    for (const StationRun &run : runs) {
        failed += run.ok ? 0 : 1;
        if (!session.json())
            printLine(QStringLiteral("%1  %2  %3")
                          .arg(run.path, -40)
                          .arg(run.ok ? QStringLiteral("passed") : QStringLiteral("failed"), -7)
                          .arg(double(run.ms) / 1000.0, 0, 'f', 2));
        Json item = Json::object();
        item["programmer"] = run.path.toStdString();
        item["ok"] = run.ok;
        if (!run.mac.isEmpty())
            item["mac"] = run.mac.toStdString();
        if (!run.error.isEmpty())
            item["error"] = run.error.toStdString();
        table.push_back(item);
    }
    Json data = Json::object();
    data["runs"] = table;
    return session.report(QStringLiteral("download"), failed == 0, data,
                          failed ? QStringLiteral("%1 of %2 programmers failed").arg(failed).arg(runs.size()) : QString());
}
