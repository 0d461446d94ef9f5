// The download of a project, the tool's main job, and the read-back that
// shows what the chip holds afterwards.
#include "cli_session.h"
#include "cmd_download_all.h"
#include "commands.h"
#include "line_settings.h"
#include "line_start.h"
#include "project_files.h"

#include "chip/chip_dld_run.h"
#include "chip/production_line.h"
#include "chip/read_back.h"
#include "fun/function.h"
#include "project/json_project.h"
#include "project/project_param.h"
#include "record/record_database.h"

#include <QCryptographicHash>
#include <QFile>

namespace {

using Json = nlohmann::ordered_json;

// The ranges the run read back, as the report lists them.
Json rangesJson(const std::vector<ReadBackRange> &ranges)
{
    Json list = Json::array();
    for (const ReadBackRange &range : ranges) {
        Json item = Json::object();
        item["what"] = range.what.toStdString();
        item["area"] = range.area == INFO_AREA ? "info" : "flash";
        item["address"] = range.address;
        item["size"] = range.data.size();
        item["match"] = range.matches();
        if (!range.read)
            item["read"] = false;
        if (range.what == QLatin1String("MAC") && range.read)
            item["data"] = spacedHex(*range.read).toStdString();
        list.push_back(item);
    }
    return list;
}

} // namespace

// The SHA-256 of the project file as read, for the records.
QString fileSha256(const QString &path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        return {};
    return QString::fromLatin1(hash.result().toHex());
}

namespace {

// Completes each record with this station, programmer, operator, lot and
// project file and commits it.
DownloadRun::Recorder recorder(CliSession &session, const ProductionLine &line, const LineSettings &settings,
                               const QString &project_sha256)
{
    Gol &gol = session.gol();
    const ProductionLine::Programmer programmer =
        ProductionLine::programmerOf(gol.kestrel.kestrel.dev().path(), *gol.devices, session.monitor().lastView().version);
    return [&line, programmer, settings, project_sha256](ProductionRecord &r, QString &why) {
        r.operator_name = settings.operator_name;
        r.lot = settings.lot;
        r.project_sha256 = project_sha256;
        return line.keep(r, programmer, why);
    };
}

} // namespace

// A project marked for a pool runs only with that pool; checked before any
// programmer is opened. EXIT_OK when the run may go on.
int checkPool(const QString &file, const Project &project, bool pooled, const RecordDatabase *database)
{
    if (!pooled)
        return EXIT_OK;
    if (!database)
        return usageError(QStringLiteral("%1 takes its MAC values from the line's pool: give --record DB (or "
                                         "record_database in the tool settings)")
                              .arg(file));
    QString error;
    const auto pool = database->pool(project.name.getName(), error);
    if (!error.isEmpty())
        return stationFault(QStringLiteral("%1: %2").arg(database->shownTarget(), error));
    if (!pool)
        return usageError(QStringLiteral("%1 takes its MAC values from a pool, but %2 has no pool \"%3\"")
                              .arg(file, database->shownTarget(), project.name.getName()));
    return EXIT_OK;
}

namespace {

int download(CliSession &session, const CommandArgs &args)
{
    if (args.has(QStringLiteral("dry-run")))
        return planOnly(session, args, QStringLiteral("download"), false);
    if (args.has(QStringLiteral("all")) || session.options().devices.size() > 1)
        return downloadOnSeveral(session, args);
    Gol &gol = session.gol();
    std::optional<int> mode;
    if (args.has(QStringLiteral("mode")))
        mode = static_cast<int>(args.number(QStringLiteral("mode")));

    Project &project = gol.edit_project;
    gol.cur_project = &project;
    QString error;
    bool pooled = false;
    if (!readProjectFile(gol, args.positional[0], project, error, nullptr, &pooled))
        return usageError(error);
    const auto line = lineSettings(args, error);
    if (!line)
        return usageError(error);
    if (const QString missing = missingDatabase(line->database); !missing.isEmpty())
        return usageError(missing);
    std::optional<ProductionLine> production;
    if (!line->database.isEmpty())
        production.emplace(line->database, line->station, gol.version.calcVersionStr());
    const RecordDatabase *database = production ? &production->database() : nullptr;
    const bool verify = args.has(QStringLiteral("verify"));
    if (mode)
        project.dld_mode.setMode(*mode);
    // In that mode the chip is not programmed: there would be nothing to read back.
    if (verify && project.dld_mode.getMode() == DLD_KST)
        return usageError(QStringLiteral("--verify compares the chip with the project, but mode 1 programs the programmer only"));
    const bool mac_on = project.mac.isSelect() && project.mac.isEnable();
    const bool given = args.has(QStringLiteral("mac-value")) && mac_on;
    if (given && !setMacValue(project.mac, *parseMacText(args.value(QStringLiteral("mac-value")))))
        return usageError(QStringLiteral("--mac-value is not a MAC of %1 bytes").arg(macValue(project.mac).size()));
    const QString project_file = absoluteArg(args.positional[0]);
    if (!given)
        if (const int checked = checkPool(project_file, project, pooled, database); checked != EXIT_OK)
            return checked;
    if (const int taken = takeOfflinePassword(project, args); taken != EXIT_OK)
        return taken;
    const QString project_sha256 = fileSha256(project_file);

    session.expectChip(project.dld_mode.getMode() != DLD_KST);
    const int connected = session.connect();
    if (connected != EXIT_OK)
        return connected;

    // The run keeps the next MAC in the project file before it sends this
    // chip's, so that no later run, even after a crash, writes it again, and
    // keeps it back there when the chip never got it. A MAC given by the
    // caller is the caller's to keep.
    // The value the file holds, as far as this run knows: another run on the
    // same file that moved it meanwhile makes this one send nothing.
    Bytes in_file = project.mac.getData();
    DownloadRun run([&]() -> Project & { return *gol.cur_project; },
                    [&](const Project &kept, QString &why) {
                        if (given)
                            return true;
                        if (!storeMacValue(project_file, in_file, kept.mac.getData(), why))
                            return false;
                        in_file = kept.mac.getData();
                        return true;
                    },
                    gol.chip, gol.kestrel, session.monitor(), session.log(), gol.language, session.view());
    run.setReadBack(verify);
    if (database) {
        run.setRecorder(recorder(session, *production, *line, project_sha256));
        if (!given)
            run.setIdentityPool([&](const Project &p) { return production->takeMac(p); });
    }

    const int status = session.runOperation(
        QStringLiteral("download"), [&] { run.start(); }, [&] { return run.isBusy(); },
        [&] {
            const RunVerdict &verdict = run.verdict();
            Json data = Json::object();
            data["project"] = project.name.getName().toStdString();
            data["chip"] = project.chip_name.toStdString();
            data["mode"] = project.dld_mode.getMode();
            data["result"] = ProductionRecord::resultText(verdict.result).toStdString();
            if (!verdict.failed_step.isEmpty())
                data["failed_step"] = verdict.failed_step.toStdString();
            if (!verdict.mac.empty()) {
                data["mac"] = spacedHex(verdict.mac).toStdString();
                data["identity"] = ProductionRecord::identityText(verdict.identity).toStdString();
            }
            if (mac_on && !given && verdict.identity != ProductionRecord::Identity::None && !run.verdict().mac.empty()
                && project.mac.getData() != verdict.mac)
                data["next_mac"] = spacedHex(project.mac.getData()).toStdString();
            if (verify) {
                data["verify"] = ProductionRecord::verifyText(verdict.verify).toStdString();
                data["ranges"] = rangesJson(verdict.read_back);
            }
            return data;
        },
        [&] { run.stop(); }, [&] { return run.verdict().cause; });
    const RunVerdict &verdict = run.verdict();
    if (!verdict.mac.empty() && !given && !session.json()) {
        const QString shown = spacedHex(verdict.mac);
        if (verdict.identity == ProductionRecord::Identity::GivenBack)
            TerminalView::error(QStringLiteral("note: the MAC %1 was given back: no chip received it, the next run takes it").arg(shown));
        else if (status == EXIT_OK && mac_on && !database)
            session.view().note(QStringLiteral("Next MAC: ") + spacedHex(project.mac.getData()));
        else if (status != EXIT_OK && verdict.identity == ProductionRecord::Identity::Used)
            TerminalView::error(QStringLiteral("note: the MAC %1 is used: the chip may hold it, it is never given again").arg(shown));
    }
    if (status == EXIT_FAILED && verdict.station_fault)
        return EXIT_STATION;
    return status;
}

} // namespace

void addDownloadCommands(std::vector<Command> &commands)
{
    commands.push_back({QStringLiteral("download"),
                        QStringLiteral("Downloads a project file (.ini) or JSON project file (.json)."),
                        {positional(QStringLiteral("PROJECT"), QStringLiteral("the project file")),
                         option(QStringLiteral("--mode"), QStringLiteral("M"),
                                QStringLiteral("overrides the project's mode: 0 programmer then chip, 1 programmer "
                                               "only, 2 chip only"),
                                numberIn(0, 2)),
                         flag(QStringLiteral("--verify"),
                              QStringLiteral("reads the programs and the MAC back from the chip as the run's last "
                                             "step and fails it when they differ or cannot be read (not in mode 1)")),
                         option(QStringLiteral("--password-file"), QStringLiteral("F"),
                                QStringLiteral("the offline password of an offline project without one: the first "
                                               "line of F, or standard input for \"-\"; else it is asked on the terminal"),
                                [](const QString &text) { return text == QLatin1String("-") ? QString() : existingFile()(text); }),
                         recordOption(), stationOption(), operatorOption(), lotOption(),
                         flag(QStringLiteral("--all"),
                              QStringLiteral("downloads on every programmer found at once (as does --device given "
                                             "more than once, on those), a line per programmer and a table at the "
                                             "end; fails when any failed")),
                         option(QStringLiteral("--mac-value"), QStringLiteral("MAC"),
                                QStringLiteral("the MAC this chip gets instead of the project's; the project file "
                                               "keeps its own"),
                                [](const QString &text) { return parseMacText(text) ? QString() : QStringLiteral("not a MAC in hex"); }),
                         dryRunOption()},
                        false, false, download, true});
}
