// The start of a run on the line shared by download and station: the project
// checked, the line's settings, the programmers bound, and the plan a dry run shows.
#include "line_start.h"

#include "cli_session.h"
#include "cmd_download_all.h"
#include "commands.h"
#include "project_files.h"

#include "fun/hex_text.h"
#include "project/project_param.h"
#include "record/record_database.h"
#include "station/station_plan.h"

#include <algorithm>

namespace {

using Json = nlohmann::ordered_json;

}  // namespace

// Fills project and start step by step, so both are complete only when EXIT_OK comes back; after a
// refusal they may hold part of the values. Needs the project file as the first positional
// argument.
int prepareLineStart(CliSession &session, const CommandArgs &args, Project &project, LineStart &start)
{
    QString error;
    if (!readProjectFile(session.gol(), args.positional[0], project, error, nullptr, &start.pooled))
        return usageError(error);
    // The mode is replaced before the check, so that checkProject and the --verify test below
    // judge the mode that will run, not the one stored in the file.
    if (args.has(QStringLiteral("mode")))
        project.dld_mode.setMode(static_cast<int>(args.number(QStringLiteral("mode"))));
    const ProjectCheckMessage check = session.view().checkProjectResult(static_cast<int>(project.checkProject()));
    if (!check.ok)
        return usageError(QStringLiteral("the project does not pass its check: ") + check.message);
    start.verify = args.has(QStringLiteral("verify"));
    if (start.verify && project.dld_mode.getMode() == DLD_KST)
        return usageError(QStringLiteral("--verify compares the chip with the project, but mode 1 programs the programmer only"));
    const std::optional<LineSettings> line = lineSettings(args, error);
    if (!line)
        return usageError(error);
    start.line = *line;
    // Looked up here, ahead of any use of the database, so that a mistyped name ends the run with
    // a usage error.
    if (const QString missing = missingDatabase(line->database); !missing.isEmpty())
        return usageError(missing);
    start.project_file = absoluteArg(args.positional[0]);
    // The pool matters only when the project writes a MAC and the command line does not give the
    // value itself; otherwise the preparation is complete.
    if (!project.mac.isSelect() || !project.mac.isEnable() || args.has(QStringLiteral("mac-value")))
        return EXIT_OK;
    // Without a database checkPool gets a null pointer and decides from the project and the pooled
    // flag alone.
    if (line->database.isEmpty())
        return checkPool(start.project_file, project, start.pooled, nullptr);
    const RecordDatabase database(line->database);
    return checkPool(start.project_file, project, start.pooled, &database);
}

// Keeps the order in which the programmers were chosen; showPlan numbers its slots by it. A caller
// tells a refusal by the empty result and only then reads status, which is left untouched on
// success.
std::vector<Station::Programmer> bindProgrammers(CliSession &session, const CommandArgs &args, int &status,
                                                 bool distinct_serials)
{
    std::vector<ProgrammerEntry> chosen;
    if (args.has(QStringLiteral("all")) || !session.options().devices.isEmpty()) {
        chosen = selectProgrammers(session, args, status);
        if (chosen.empty())
            return {};
    } else {
        // Without --all or --device only programmers in application mode count: one in that mode
        // beside one in another is still a clear choice.
        for (const ProgrammerEntry &entry : session.programmers())
            if (entry.mode == QLatin1String("application"))
                chosen.push_back(entry);
        // Two or more are refused rather than the first one taken, since the run would otherwise
        // program a chip on a programmer the user did not name.
        if (chosen.size() > 1) {
            status = usageError(QStringLiteral("%1 programmers found; name them with --device PATH|SERIAL or use --all")
                                    .arg(chosen.size()));
            return {};
        }
    }
    // Reached only from the automatic choice, as an empty selection by --all or --device has
    // already returned with its own status.
    if (chosen.empty()) {
        failure(QStringLiteral("no programmer found"));
        status = EXIT_NO_PROGRAMMER;
        return {};
    }
    std::vector<Station::Programmer> programmers;
    for (const ProgrammerEntry &entry : chosen) {
        // Each entry is compared with those accepted before it, so serials A, B, A are refused at
        // the third, naming the first and third paths. Two empty serials count as equal too.
        for (const Station::Programmer &other : programmers)
            if (distinct_serials && other.serial == entry.serial) {
                status = usageError(QStringLiteral("the programmers %1 and %2 have one serial number \"%3\"; a station "
                                                   "tells its programmers apart by serial number and port")
                                        .arg(other.path, entry.path, entry.serial));
                return {};
            }
        programmers.push_back({entry.path, entry.serial});
    }
    return programmers;
}

// Builds the plan twice side by side, as text lines and as JSON data, so a new detail has to be
// added to both. Nothing is printed until the whole plan is ready, so a database fault leaves no
// half plan on standard output.
int showPlan(CliSession &session, const QString &command, const Project &project,
             const std::vector<Station::Programmer> &programmers, const LineStart &start, const CommandArgs &args)
{
    const LineSettings *line = &start.line;
    const QString &project_file = start.project_file;
    const bool verify = start.verify;
    // The same condition prepareLineStart uses to decide whether a pool has to be checked.
    const bool mac = project.mac.isSelect() && project.mac.isEnable();
    Json data = Json::object();
    data["project"] = project.name.getName().toStdString();
    data["chip"] = project.chip_name.toStdString();
    data["mode"] = project.dld_mode.getMode();
    Json slot_list = Json::array();
    QStringList lines{QStringLiteral("project \"%1\" for %2, mode %3")
                          .arg(project.name.getName(), project.chip_name)
                          .arg(project.dld_mode.getMode())};
    for (std::size_t i = 0; i < programmers.size(); ++i) {
        // The slot number goes in first and both texts in one call, so that a percent sign in a
        // path is not taken for a place marker. Slots count from 1.
        lines << QStringLiteral("slot %1: %2, serial %3").arg(i + 1).arg(programmers[i].path, programmers[i].serial);
        slot_list.push_back({{"slot", i + 1}, {"path", programmers[i].path.toStdString()},
                         {"serial", programmers[i].serial.toStdString()}});
    }
    data["slots"] = slot_list;
    // --mac-value comes before the pool and the project file, and the database is not opened for
    // it. The parsed value is used without a test, so the text must already have passed as a valid
    // MAC.
    if (mac && args.has(QStringLiteral("mac-value"))) {
        const QString given = spacedHex(*parseMacText(args.value(QStringLiteral("mac-value"))));
        lines << QStringLiteral("MAC from --mac-value: ") + given;
        data["mac_source"] = "mac-value";
        data["next_macs"] = Json::array({given.toStdString()});
    } else if (mac) {
        std::optional<RecordDatabase::PoolStatus> pool;
        QString error;
        if (!line->database.isEmpty()) {
            const RecordDatabase database(line->database);
            // Three outcomes: an error text ends the plan as a station fault, a status means the
            // project has a pool under its name, and neither means the MACs come from the project
            // file.
            pool = database.poolStatus(project.name.getName(), error);
            if (!error.isEmpty())
                return stationFault(QStringLiteral("%1: %2").arg(database.shownTarget(), error));
            if (pool)
                lines << QStringLiteral("MACs from the pool \"%1\" of %2: next %3, last %4")
                             .arg(pool->pool.name, database.shownTarget(),
                                  pool->next.empty() ? QStringLiteral("none") : spacedHex(pool->next),
                                  spacedHex(pool->pool.last));
        }
        Json next = Json::array();
        // A pool with nothing left still counts as the source: the line shows "none" and next_macs
        // stays an empty array.
        if (pool) {
            data["mac_source"] = "pool";
            if (!pool->next.empty())
                next.push_back(spacedHex(pool->next).toStdString());
        } else {
            data["mac_source"] = "project file";
            // Stepping works on a copy, so the project keeps its own MAC.
            Mac value = project.mac;
            QStringList values;
            // Lists one value per programmer, the first being the project's present one, as it is
            // noted before the step. When setAddOnceData gives false the list ends early: with
            // three programmers and a step that fails after the second value, two are shown.
            for (std::size_t i = 0; i < programmers.size(); ++i) {
                values << spacedHex(macValue(value));
                next.push_back(values.last().toStdString());
                if (!value.setAddOnceData())
                    break;
            }
            lines << QStringLiteral("MACs from %1: next %2").arg(project_file, values.join(QStringLiteral(", ")));
        }
        data["next_macs"] = next;
    } else {
        lines << QStringLiteral("no MAC");
    }
    Json steps = Json::array();
    const QStringList planned = plannedSteps(project, verify, session.gol().language);
    lines << QStringLiteral("each chip:");
    for (qsizetype i = 0; i < planned.size(); ++i) {
        lines << QStringLiteral("  %1. %2").arg(i + 1).arg(planned[i]);
        steps.push_back(planned[i].toStdString());
    }
    data["steps"] = steps;
    // With --json the text lines are dropped, and the report below carries the same plan as data.
    if (!session.json())
        for (const QString &text : lines)
            printLine(text);
    return session.report(command, true, data);
}

// The project and the line's settings are checked before the programmers are looked for, so a
// faulty project is refused even when no programmer is plugged in.
int planOnly(CliSession &session, const CommandArgs &args, const QString &command, bool distinct_serials)
{
    Project project;
    LineStart start;
    if (const int prepared = prepareLineStart(session, args, project, start); prepared != EXIT_OK)
        return prepared;
    int status = EXIT_OK;
    const std::vector<Station::Programmer> programmers = bindProgrammers(session, args, status, distinct_serials);
    // status means something only here, where bindProgrammers refused and set it.
    if (programmers.empty())
        return status;
    return showPlan(session, command, project, programmers, start, args);
}

// Only declares the flag; a command that takes it has to test for it and call planOnly instead of
// its real run.
ArgSpec dryRunOption()
{
    return flag(QStringLiteral("--dry-run"),
                QStringLiteral("checks the project, binds the programmers, shows where the MACs come from, the next "
                               "ones and each chip's steps, and ends without sending anything or writing the database"));
}
