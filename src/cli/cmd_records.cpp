// The production line's database: the records read back, the identity pools set.
#include "cli_session.h"
#include "commands.h"
#include "line_settings.h"
#include "project_files.h"

#include "fun/hex_text.h"
#include "project/json_project.h"
#include "record/record_database.h"
#include "record/record_csv.h"
#include "record/record_json.h"
#include "text_out.h"

namespace {

using Json = nlohmann::ordered_json;

// An ISO 8601 time; one without an offset is UTC, a bare date its midnight.
std::optional<QDateTime> parseTime(const QString &text)
{
    // The time form is tried first, and the date-only form is a second attempt for text the first
    // rejects. Text that fails both gives an empty result, which the --since check in
    // addRecordCommands turns into its error message.
    QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid()) {
        const QDate date = QDate::fromString(text, Qt::ISODate);
        if (!date.isValid())
            return std::nullopt;
        time = QDateTime(date, QTime(0, 0));
    }
    // setTimeSpec relabels the clock reading without shifting it, so 08:00 without an offset
    // becomes 08:00 UTC whatever the zone of the machine. Text with an offset skips this step and
    // is converted by toUTC below: 10:00+02:00 becomes 08:00 UTC.
    if (time.timeSpec() == Qt::LocalTime)
        time.setTimeSpec(Qt::UTC);
    return time.toUTC();
}

QString programsText(const ProductionRecord &r)
{
    QStringList list;
    for (const auto &p : r.programs)
        list << QStringLiteral("%1/%2/%3/%4").arg(hexText(p.address, 6), QString::number(p.size), hexText(p.crc32, 8), p.file);
    return list.join(QLatin1Char(';'));
}

QStringList csvRow(const ProductionRecord &r)
{
    QStringList numbers;
    for (int slot : r.triad_slots)
        numbers << QString::number(slot);
    return {r.time.toString(Qt::ISODateWithMs), r.station, r.tool_version, r.programmer_path, r.programmer_serial,
            r.programmer_firmware, r.chip, r.project, programsText(r), spacedHex(r.mac), numbers.join(QLatin1Char(' ')),
            r.encrypted ? QStringLiteral("yes") : QStringLiteral("no"), QString::number(r.mode),
            ProductionRecord::resultText(r.result), r.failed_step, QString::number(r.duration_ms),
            r.end_time.isValid() ? r.end_time.toString(Qt::ISODateWithMs) : QString(), ProductionRecord::verifyText(r.verify),
            ProductionRecord::identityText(r.identity), r.project_sha256, r.operator_name, r.lot};
}

// The database the command names; one that must exist already when not create.
std::optional<LineSettings> databaseOf(const CommandArgs &args, QString &error, bool create = false)
{
    auto line = lineSettings(args, error);
    if (line && line->database.isEmpty()) {
        error = QStringLiteral("no record database: give --record DB or set record_database in the tool settings");
        return std::nullopt;
    }
    if (line && !create)
        if (error = missingDatabase(line->database); !error.isEmpty())
            return std::nullopt;
    return line;
}

int exportRecords(CliSession &session, const CommandArgs &args)
{
    QString error;
    const auto line = databaseOf(args, error);
    if (!line)
        return usageError(error);
    std::optional<QDateTime> since, until;
    if (args.has(QStringLiteral("since")))
        since = parseTime(args.value(QStringLiteral("since")));
    if (args.has(QStringLiteral("until")))
        until = parseTime(args.value(QStringLiteral("until")));
    if (args.has(QStringLiteral("csv")) && session.json())
        return usageError(QStringLiteral("give --csv or --json, not both"));
    const RecordDatabase database(line->database);
    const auto records = database.records(since, error, until);
    if (!records)
        return stationFault(QStringLiteral("%1: %2").arg(database.shownTarget(), error));
    if (!session.json()) {
        printLine(QStringLiteral("time_utc,station,tool_version,programmer_path,programmer_serial,programmer_firmware,"
                                 "chip,project,programs,mac,triad_slots,encrypted,mode,result,failed_step,duration_ms,"
                                 "end_time_utc,verify,mac_state,project_sha256,operator,lot"));
        for (const ProductionRecord &r : *records)
            printLine(record_csv::line(csvRow(r)));
    }
    Json list = Json::array();
    for (const ProductionRecord &r : *records)
        list.push_back(recordJson(r));
    Json data = Json::object();
    data["records"] = list;
    return session.report(QStringLiteral("records export"), true, data);
}

int poolStatus(CliSession &session, const CommandArgs &args);

int setPool(CliSession &session, const CommandArgs &args)
{
    if (args.positional.size() > 1) {
        if (args.positional[0] != QLatin1String("status"))
            return usageError(QStringLiteral("records pool takes one project file, or status and one project file"));
        return poolStatus(session, args);
    }
    QString error;
    const auto line = databaseOf(args, error, true);
    if (!line)
        return usageError(error);
    Project project;
    if (!readProjectFile(session.gol(), args.positional[0], project, error))
        return usageError(error);
    const QString project_file = absoluteArg(args.positional[0]);
    if (!project_file.endsWith(QLatin1String(".json"), Qt::CaseInsensitive))
        return usageError(QStringLiteral("%1: a pool needs a JSON project file, whose MAC entry carries the pool's "
                                         "mark; a .ini project file has no place for it (save the project as .json)")
                              .arg(project_file));
    const Mac &mac = project.mac;
    if (!mac.isSelect() || !mac.isEnable() || !mac.isAdd() || mac.getStep() <= 0)
        return usageError(QStringLiteral("the project writes no MAC that counts up; a pool needs its increment rule"));
    RecordDatabase::Pool pool{project.name.getName(), macValue(mac), {}, mac.getSidx(), mac.getEidx(), mac.getStep()};
    if (args.has(QStringLiteral("next"))) {
        const auto next = parseMacText(args.value(QStringLiteral("next")));
        if (!next || next->size() != pool.next.size())
            return usageError(QStringLiteral("--next is not a MAC of %1 bytes").arg(pool.next.size()));
        pool.next = *next;
    }
    if (!args.has(QStringLiteral("last")))
        return usageError(QStringLiteral("a pool needs the end of its range: --last MAC"));
    const auto last = parseMacText(args.value(QStringLiteral("last")));
    if (!last || last->size() != pool.next.size())
        return usageError(QStringLiteral("--last is not a MAC of %1 bytes").arg(pool.next.size()));
    pool.last = *last;
    if (pool.last < pool.next)
        return usageError(QStringLiteral("the range is empty: --last is below the first value"));
    if (args.has(QStringLiteral("warn-below")))
        pool.warn_below = args.number(QStringLiteral("warn-below"));
    // The mark goes first: from then on a run of this project without its
    // pool is refused. A pool set beside an unmarked project would let runs
    // without the database issue its values from the project file again.
    if (!markPooledProject(project_file, error))
        return stationFault(QStringLiteral("no pool was set: the project file cannot be marked for it: ") + error);
    const RecordDatabase database(line->database);
    if (!database.create(error) || !database.setPool(pool, error))
        return stationFault(QStringLiteral("the project file is marked for the pool, but the pool is not set: %1: %2")
                                .arg(database.shownTarget(), error));
    if (!session.json())
        printLine(QStringLiteral("Pool \"%1\": from %2 to %3, step %4 on bytes %5..%6")
                      .arg(pool.name, spacedHex(pool.next), spacedHex(pool.last))
                      .arg(pool.step)
                      .arg(pool.sidx)
                      .arg(pool.eidx));
    Json data = Json::object();
    data["pool"] = pool.name.toStdString();
    data["next"] = spacedHex(pool.next).toStdString();
    data["last"] = spacedHex(pool.last).toStdString();
    return session.report(QStringLiteral("records pool"), true, data);
}

int initDatabase(CliSession &session, const CommandArgs &args)
{
    QString error;
    const auto line = databaseOf(args, error, true);
    if (!line)
        return usageError(error);
    const RecordDatabase database(line->database);
    if (!database.create(error))
        return stationFault(QStringLiteral("%1: %2").arg(database.shownTarget(), error));
    if (!session.json())
        printLine(QStringLiteral("Record database %1 is ready").arg(database.shownTarget()));
    Json data = Json::object();
    data["database"] = database.shownTarget().toStdString();
    return session.report(QStringLiteral("records init"), true, data);
}

int poolStatus(CliSession &session, const CommandArgs &args)
{
    QString error;
    const auto line = databaseOf(args, error);
    if (!line)
        return usageError(error);
    Project project;
    if (!readProjectFile(session.gol(), args.positional[1], project, error))
        return usageError(error);
    const RecordDatabase database(line->database);
    const auto status = database.poolStatus(project.name.getName(), error);
    if (!status) {
        if (!error.isEmpty())
            return stationFault(QStringLiteral("%1: %2").arg(database.shownTarget(), error));
        return usageError(QStringLiteral("%1 has no pool \"%2\"").arg(database.shownTarget(), project.name.getName()));
    }
    const RecordDatabase::Pool &pool = status->pool;
    const QString ahead = pool.next.empty() ? QStringLiteral("none") : spacedHex(pool.next);
    const QString next = status->next.empty() ? QStringLiteral("none") : spacedHex(status->next);
    if (!session.json()) {
        printLine(QStringLiteral("Pool \"%1\": from %2 to %3, step %4 on bytes %5..%6")
                      .arg(pool.name, ahead, spacedHex(pool.last))
                      .arg(pool.step)
                      .arg(pool.sidx)
                      .arg(pool.eidx));
        printLine(QStringLiteral("Next value: %1").arg(next));
        printLine(QStringLiteral("Issued: %1").arg(status->issued));
        printLine(QStringLiteral("Remaining: %1").arg(status->remaining));
        printLine(QStringLiteral("Given back: %1").arg(status->given_back));
        printLine(QStringLiteral("Reserved without a record: %1").arg(status->reserved.size()));
        for (const RecordDatabase::Reserved &r : status->reserved)
            printLine(QStringLiteral("  %1 reserved, outcome unknown: %2, station %3")
                          .arg(spacedHex(r.value), r.time.toString(Qt::ISODateWithMs), r.station));
    }
    Json reserved = Json::array();
    for (const RecordDatabase::Reserved &r : status->reserved)
        reserved.push_back({{"value", spacedHex(r.value).toStdString()},
                            {"time", r.time.toString(Qt::ISODateWithMs).toStdString()},
                            {"station", r.station.toStdString()}});
    Json data = Json::object();
    data["pool"] = pool.name.toStdString();
    data["next"] = status->next.empty() ? Json() : Json(spacedHex(status->next).toStdString());
    data["last"] = spacedHex(pool.last).toStdString();
    data["issued"] = status->issued;
    data["remaining"] = status->remaining;
    data["given_back"] = status->given_back;
    data["warn_below"] = pool.warn_below;
    data["reserved"] = reserved;
    return session.report(QStringLiteral("records pool status"), true, data);
}

ArgSpec statusProject()
{
    ArgSpec spec = positional(QStringLiteral("STATUS_PROJECT"), QStringLiteral("the project file after \"status\""));
    spec.optional = true;
    return spec;
}

} // namespace

void addRecordCommands(std::vector<Command> &commands)
{
    commands.push_back({QStringLiteral("records export"),
                        QStringLiteral("Prints the production records, oldest first: CSV, or with --json one object."),
                        {recordOption(), flag(QStringLiteral("--csv"), QStringLiteral("CSV with a header line (the default)")),
                         option(QStringLiteral("--since"), QStringLiteral("T"),
                                QStringLiteral("only the records from T on (ISO 8601; UTC without an offset)"),
                                [](const QString &text) {
                                    return parseTime(text) ? QString() : QStringLiteral("not an ISO 8601 time");
                                }),
                         option(QStringLiteral("--until"), QStringLiteral("T"),
                                QStringLiteral("only the records before T (ISO 8601; UTC without an offset)"),
                                [](const QString &text) {
                                    return parseTime(text) ? QString() : QStringLiteral("not an ISO 8601 time");
                                })},
                        false, false, exportRecords});
    commands.push_back({QStringLiteral("records pool"),
                        QStringLiteral("Keeps the MAC range of a project in the record database (made if it does not "
                                       "exist) and marks the JSON project file for it: every download then takes its MAC "
                                       "from there, never one issued before, and is refused without that database."),
                        {positional(QStringLiteral("PROJECT"), QStringLiteral("the project file; the pool takes its "
                                                                              "name and increment rule. \"status "
                                                                              "PROJECT\" shows the pool instead: range, "
                                                                              "next value, issued, remaining, given back "
                                                                              "and reserved without a record")),
                         statusProject(),
                         option(QStringLiteral("--last"), QStringLiteral("MAC"), QStringLiteral("the last value of the range")),
                         option(QStringLiteral("--next"), QStringLiteral("MAC"),
                                QStringLiteral("the first value to issue (else the project's MAC)")),
                         option(QStringLiteral("--warn-below"), QStringLiteral("N"),
                                QStringLiteral("each download warns while fewer than N values remain"), numberIn(0, 1LL << 40)),
                         recordOption()},
                        false, false, setPool});
    commands.push_back({QStringLiteral("records init"),
                        QStringLiteral("Makes the record database: an SQLite file that does not exist yet, or the "
                                       "tables of a PostgreSQL database. No other command makes one."),
                        {recordOption()},
                        false, false, initDatabase});
}
