// The production line's database: the records read back, the identity pools set.
#include "cli_session.h"
#include "commands.h"
#include "line_settings.h"
#include "project_files.h"

#include "fun/hex_text.h"
#include "record/record_database.h"
#include "text_out.h"

namespace {

using Json = nlohmann::ordered_json;

// An ISO 8601 time; one without an offset is UTC, a bare date its midnight.
std::optional<QDateTime> parseTime(const QString &text)
{
    QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid()) {
        const QDate date = QDate::fromString(text, Qt::ISODate);
        if (!date.isValid())
            return std::nullopt;
        time = QDateTime(date, QTime(0, 0));
    }
    if (time.timeSpec() == Qt::LocalTime)
        time.setTimeSpec(Qt::UTC);
    return time.toUTC();
}

QString programsText(const ProductionRecord &r)
{
    QStringList list;
    for (const auto &p : r.programs)
        list << QStringLiteral("%1/%2/%3").arg(hexText(p.address, 6), QString::number(p.size), hexText(p.crc32, 8));
    return list.join(QLatin1Char(';'));
}

QString csvField(const QString &text)
{
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n'))
        && !text.contains(QLatin1Char('\r')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QStringList csvRow(const ProductionRecord &r)
{
    QStringList numbers;
    for (int slot : r.triad_slots)
        numbers << QString::number(slot);
    return {r.time.toString(Qt::ISODateWithMs), r.station, r.tool_version, r.programmer_path, r.programmer_serial,
            r.programmer_firmware, r.chip, r.project, programsText(r), spacedHex(r.mac), numbers.join(QLatin1Char(' ')),
            r.encrypted ? QStringLiteral("yes") : QStringLiteral("no"), QString::number(r.mode),
            ProductionRecord::resultText(r.result), r.failed_step, QString::number(r.duration_ms)};
}

Json recordJson(const ProductionRecord &r)
{
    Json programs = Json::array();
    for (const auto &p : r.programs)
        programs.push_back({{"address", p.address}, {"size", p.size}, {"crc32", p.crc32}});
    Json out = Json::object();
    out["time"] = r.time.toString(Qt::ISODateWithMs).toStdString();
    out["station"] = r.station.toStdString();
    out["tool_version"] = r.tool_version.toStdString();
    out["programmer_path"] = r.programmer_path.toStdString();
    out["programmer_serial"] = r.programmer_serial.toStdString();
    out["programmer_firmware"] = r.programmer_firmware.toStdString();
    out["chip"] = r.chip.toStdString();
    out["project"] = r.project.toStdString();
    out["programs"] = programs;
    out["mac"] = spacedHex(r.mac).toStdString();
    out["triad_slots"] = r.triad_slots;
    out["encrypted"] = r.encrypted;
    out["mode"] = r.mode;
    out["result"] = ProductionRecord::resultText(r.result).toStdString();
    out["failed_step"] = r.failed_step.toStdString();
    out["duration_ms"] = r.duration_ms;
    return out;
}

std::optional<LineSettings> databaseOf(const CommandArgs &args, QString &error)
{
    auto line = lineSettings(args, error);
    if (line && line->database.isEmpty()) {
        error = QStringLiteral("no record database: give --record DB or set record_database in the tool settings");
        return std::nullopt;
    }
    return line;
}

int exportRecords(CliSession &session, const CommandArgs &args)
{
    QString error;
    const auto line = databaseOf(args, error);
    if (!line)
        return usageError(error);
    std::optional<QDateTime> since;
    if (args.has(QStringLiteral("since")))
        since = parseTime(args.value(QStringLiteral("since")));
    if (args.has(QStringLiteral("csv")) && session.json())
        return usageError(QStringLiteral("give --csv or --json, not both"));
    const RecordDatabase database(line->database);
    const auto records = database.records(since, error);
    if (!records)
        return stationFault(QStringLiteral("%1: %2").arg(database.shownTarget(), error));
    if (!session.json()) {
        printLine(QStringLiteral("time_utc,station,tool_version,programmer_path,programmer_serial,programmer_firmware,"
                                 "chip,project,programs,mac,triad_slots,encrypted,mode,result,failed_step,duration_ms"));
        for (const ProductionRecord &r : *records) {
            QStringList fields;
            for (const QString &field : csvRow(r))
                fields << csvField(field);
            printLine(fields.join(QLatin1Char(',')));
        }
    }
    Json list = Json::array();
    for (const ProductionRecord &r : *records)
        list.push_back(recordJson(r));
    Json data = Json::object();
    data["records"] = list;
    return session.report(QStringLiteral("records export"), true, data);
}

int setPool(CliSession &session, const CommandArgs &args)
{
    QString error;
    const auto line = databaseOf(args, error);
    if (!line)
        return usageError(error);
    Project project;
    if (!readProjectFile(session.gol(), args.positional[0], project, error))
        return usageError(error);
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
    const RecordDatabase database(line->database);
    if (!database.setPool(pool, error))
        return stationFault(QStringLiteral("%1: %2").arg(database.shownTarget(), error));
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
                                })},
                        false, false, exportRecords});
    commands.push_back({QStringLiteral("records pool"),
                        QStringLiteral("Keeps the MAC range of a project in the record database: every download with "
                                       "that database then takes its MAC from there, never one issued before."),
                        {positional(QStringLiteral("PROJECT"), QStringLiteral("the project file; the pool takes its "
                                                                              "name and increment rule")),
                         option(QStringLiteral("--last"), QStringLiteral("MAC"), QStringLiteral("the last value of the range")),
                         option(QStringLiteral("--next"), QStringLiteral("MAC"),
                                QStringLiteral("the first value to issue (else the project's MAC)")),
                         recordOption()},
                        false, false, setPool});
}
