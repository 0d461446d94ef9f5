// The download of a project, the tool's main job, and the read-back that
// shows what the chip holds afterwards.
#include "cli_session.h"
#include "cmd_download_all.h"
#include "commands.h"
#include "line_settings.h"
#include "password_input.h"
#include "project_files.h"

#include "chip/chip_dld_run.h"
#include "chip/production_line.h"
#include "chip/read_back.h"
#include "fun/function.h"
#include "project/json_project.h"
#include "project/project_param.h"
#include "record/record_database.h"

namespace {

using Json = nlohmann::ordered_json;

// Reads every expected range back from the chip and compares it.
int verify(CliSession &session, std::vector<ReadBackRange> expected)
{
    // Declared outside the block so that the result outlives the pause, which ends before the
    // report is built.
    bool all_ok = false;
    {
        MonitorPause pause(session.monitor());
        all_ok = readBackVerify(session.gol().kestrel, expected, session.view());
    }
    Json ranges = Json::array();
    for (const ReadBackRange &range : expected) {
        Json item = Json::object();
        item["what"] = range.what.toStdString();
        item["area"] = range.area == INFO_AREA ? "info" : "flash";
        item["address"] = range.address;
        item["size"] = range.data.size();
        item["match"] = range.matches();
        // The bytes are shown for the MAC alone, and only if the range was read; other ranges give
        // just their place, size and match.
        if (range.what == QLatin1String("MAC") && range.read)
            item["data"] = spacedHex(*range.read).toStdString();
        ranges.push_back(item);
    }
    Json data = Json::object();
    data["ranges"] = ranges;
    // Passing all_ok makes the comparison decide the exit status, rather than the messages shown
    // on the way.
    return session.report(QStringLiteral("verify"), all_ok, data);
}

// Sets the project's MAC to the next value of its pool in the database, if
// it has one (pooled then); the value counts as issued from then on. EXIT_OK
// also without a pool.
int takePoolMac(const RecordDatabase &database, const QString &station, Project &project, bool &pooled)
{
    const QString name = project.name.getName();
    // The pool is looked up by the project's name, so renaming a project also changes the pool it
    // draws from.
    const RecordDatabase::Take take = database.takeIdentity(name, station);
    switch (take.status) {
    case RecordDatabase::TakeStatus::NoPool:
        return EXIT_OK;
    case RecordDatabase::TakeStatus::Exhausted:
        return failure(QStringLiteral("nothing was programmed: the MAC range of the pool \"%1\" is used up").arg(name));
    case RecordDatabase::TakeStatus::Error:
        return failure(QStringLiteral("nothing was programmed: no MAC from %1: %2").arg(database.shownTarget(), take.error));
    case RecordDatabase::TakeStatus::Taken:
        break;
    }
    // Reached only for Taken, as the other cases return. pooled is set after the value is in the
    // project, so true means that this MAC needs no keeping in the project file.
    if (!setMacValue(project.mac, take.value))
        return failure(QStringLiteral("nothing was programmed: the pool's MAC %1 does not fit the project's MAC option")
                           .arg(spacedHex(take.value)));
    pooled = true;
    return EXIT_OK;
}

// Completes each record with this station and programmer and commits it;
// error keeps why one could not be.
DownloadRun::Recorder recorder(CliSession &session, const ProductionLine &line, QString &error)
{
    Gol &gol = session.gol();
    // Needs an open programmer, because the path and the firmware version come from the current
    // connection. It is worked out once and copied into the recorder.
    const ProductionLine::Programmer programmer =
        ProductionLine::programmerOf(gol.kestrel.kestrel.dev().path(), *gol.devices, session.monitor().lastView().version);
    // line and error are held by reference, so both must exist whenever the run calls the
    // recorder. why goes back to the run, while error keeps the reason for download to print.
    return [&line, &error, programmer](ProductionRecord &r, QString &why) {
        if (line.keep(r, programmer, why))
            return true;
        error = why;
        return false;
    };
}

int download(CliSession &session, const CommandArgs &args)
{
    // The processes started by downloadOnSeveral run this same command without --all and with a
    // single --device, so they pass this test and go on below.
    if (args.has(QStringLiteral("all")) || session.options().devices.size() > 1)
        return downloadOnSeveral(session, args);
    Gol &gol = session.gol();
    std::optional<int> mode;
    if (args.has(QStringLiteral("mode")))
        mode = static_cast<int>(args.number(QStringLiteral("mode")));

    Project &project = gol.edit_project;
    // The run fetches its project through cur_project, so the mode, password and MAC set on
    // project below reach it.
    gol.cur_project = &project;
    QString error;
    if (!readProjectFile(gol, args.positional[0], project, error))
        return usageError(error);
    const auto line = lineSettings(args, error);
    // Project, settings and password are checked before connecting, so a wrong call ends without
    // touching a programmer.
    if (!line)
        return usageError(error);
    std::optional<ProductionLine> production;
    if (!line->database.isEmpty())
        production.emplace(line->database, line->station, gol.version.calcVersionStr());
    // Points into production, which must therefore stay in place until the run is over. Null means
    // that no record is kept and no pool is asked.
    const RecordDatabase *database = production ? &production->database() : nullptr;
    // Must come before the checks below, which go by the final mode: with --mode 2 no offline
    // password is needed, and with --mode 1 --verify is refused.
    if (mode)
        project.dld_mode.setMode(*mode);
    // In that mode the chip is not programmed: there would be nothing to read back.
    if (args.has(QStringLiteral("verify")) && project.dld_mode.getMode() == DLD_KST)
        return usageError(QStringLiteral("--verify compares the chip with the project, but mode 1 programs the programmer only"));
    if (needsOfflinePassword(project, args)) {
        const auto password = offlinePassword(args);
        if (!password)
            return EXIT_USAGE;
        if (!project.offline.setKey(*password))
            return usageError(QStringLiteral("the offline password is not accepted"));
    }

    // Set before connecting so that a failure from there on can mention a missing chip. A run for
    // the programmer alone needs none.
    session.expectChip(project.dld_mode.getMode() != DLD_KST);
    // Connecting comes before the pool is asked, so a missing programmer uses up no MAC.
    const int connected = session.connect();
    if (connected != EXIT_OK)
        return connected;

    // A MAC given by the caller, or taken from a pool, is given up already.
    bool pooled = false;
    // A MAC from the caller comes first, and the pool is then not asked. Without a selected and
    // enabled MAC option neither branch runs. The parsed value can be dereferenced because the
    // option's own check has already accepted the text; only its length can still fail here.
    if (args.has(QStringLiteral("mac-value")) && project.mac.isSelect() && project.mac.isEnable()) {
        if (!setMacValue(project.mac, *parseMacText(args.value(QStringLiteral("mac-value")))))
            return usageError(QStringLiteral("--mac-value is not a MAC of %1 bytes").arg(macValue(project.mac).size()));
        pooled = true;
    } else if (database && project.mac.isSelect() && project.mac.isEnable()) {
        const int taken = takePoolMac(*database, line->station, project, pooled);
        if (taken != EXIT_OK)
            return taken;
    }

    // The run keeps the next MAC in the project file before it sends this
    // chip's, so that no later run, even after a crash, writes it again. A
    // pool has given it up in its database already.
    const QString project_file = absoluteArg(args.positional[0]);
    // The second function keeps the next MAC. For a pooled one it returns true at once and leaves
    // the project file alone.
    DownloadRun run([&]() -> Project & { return *gol.cur_project; },
                    [&](const Project &kept, QString &why) {
                        return pooled || storeMacValue(project_file, kept.mac.getData(), why);
                    },
                    gol.chip, gol.kestrel, session.monitor(), session.log(), gol.language, session.view());
    // The run may reload program files and advances the MAC: take what it
    // writes once its check has passed, before the advance.
    project.checkProject();
    // Both copies are taken here because the run advances project.mac. If the chip gets a MAC
    // ending in 05 and the project moves on to 06, the read-back must still expect 05, and
    // chip_mac still reports it.
    std::vector<ReadBackRange> expected = readBackRanges(project);
    const Mac chip_mac = project.mac;
    QString record_error;
    // Without a database the run gets no recorder. The MAC and connection are settled by now, so
    // the programmer details are at hand.
    if (database)
        run.setRecorder(recorder(session, *production, record_error));

    // The data function reads project.mac when it is called, so after an advance "next_mac" is the
    // new value, while "mac" comes from the copy made before the start.
    const int status = session.runOperation(
        QStringLiteral("download"), [&] { run.start(); }, [&] { return run.isBusy(); },
        [&] {
            Json data = Json::object();
            data["project"] = project.name.getName().toStdString();
            data["chip"] = project.chip_name.toStdString();
            data["mode"] = project.dld_mode.getMode();
            if (project.mac.isSelect() && project.mac.isEnable()) {
                data["mac"] = spacedHex(macValue(chip_mac)).toStdString();
                data["next_mac"] = spacedHex(project.mac.getData()).toStdString();
            }
            return data;
        },
        [&] { run.stop(); });
    // Printed apart from the report, since record_error holds the reason kept by the recorder.
    if (!record_error.isEmpty())
        TerminalView::error(QStringLiteral("error: the production record was not written to ") + record_error);
    // Pooled MACs are left out, because the project file then does not say which one comes next.
    if (status == EXIT_OK && !pooled && project.mac.isSelect() && project.mac.isEnable() && !session.json())
        session.view().note(QStringLiteral("Next MAC: ") + spacedHex(project.mac.getData()));
    // Differing values mean that the run had already moved on when it failed. If it failed
    // earlier, both still end in 05, say, and no note appears; with 05 and 06 the note names both,
    // so the gap in the sequence can be explained.
    if (status != EXIT_OK && !pooled && project.mac.getData() != chip_mac.getData())
        TerminalView::error(QStringLiteral("note: the MAC %1 was given up; %2 holds the next one, %3")
                                .arg(spacedHex(macValue(chip_mac)), project_file, spacedHex(macValue(project.mac))));
    // A failed or stopped download is not read back; its status is returned unchanged. After a
    // good one, the exit status is that of the comparison.
    if (status != EXIT_OK || !args.has(QStringLiteral("verify")))
        return status;
    return verify(session, std::move(expected));
}

} // namespace

void addDownloadCommands(std::vector<Command> &commands)
{
    // The value checks run on the text of the options: --password-file takes "-" or an existing
    // file, and --mac-value must parse as hex, which download relies on later. Whether its length
    // fits is known only once the project is loaded. --mode is held to 0 to 2, so its cast to int
    // is exact.
    commands.push_back({QStringLiteral("download"),
                        QStringLiteral("Downloads a project file (.ini) or JSON project file (.json)."),
                        {positional(QStringLiteral("PROJECT"), QStringLiteral("the project file")),
                         option(QStringLiteral("--mode"), QStringLiteral("M"),
                                QStringLiteral("overrides the project's mode: 0 programmer then chip, 1 programmer "
                                               "only, 2 chip only"),
                                numberIn(0, 2)),
                         flag(QStringLiteral("--verify"),
                              QStringLiteral("reads the programs and the MAC back from the chip afterwards and "
                                             "compares them (not in mode 1)")),
                         option(QStringLiteral("--password-file"), QStringLiteral("F"),
                                QStringLiteral("the offline password of an offline project without one: the first "
                                               "line of F, or standard input for \"-\"; else it is asked on the terminal"),
                                [](const QString &text) { return text == QLatin1String("-") ? QString() : existingFile()(text); }),
                         recordOption(), stationOption(),
                         flag(QStringLiteral("--all"),
                              QStringLiteral("downloads on every programmer found at once (as does --device given "
                                             "more than once, on those), a line per programmer and a table at the "
                                             "end; fails when any failed")),
                         option(QStringLiteral("--mac-value"), QStringLiteral("MAC"),
                                QStringLiteral("the MAC this chip gets instead of the project's; the project file "
                                               "keeps its own"),
                                [](const QString &text) { return parseMacText(text) ? QString() : QStringLiteral("not a MAC in hex"); })},
                        false, false, download, true});
}
