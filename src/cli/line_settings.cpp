/*
 * Works out which database, station, operator and lot a command uses, and declares the options
 * that set them. lineSettings takes each value from the command line first and fills the empty
 * ones from the tool settings; only the station has a further fallback, the host name.
 * missingDatabase is a separate check on the result, so it covers a database named in the settings
 * as well as one given with --record.
 */
#include "line_settings.h"

#include "config/tool_settings.h"
#include "record/postgres_target.h"
#include "record/record_database.h"

#include <QFileInfo>
#include <QSysInfo>

namespace {

// The tool settings' keys for who runs the line and what it makes.
constexpr const char *OPERATOR_KEY = "operator";
constexpr const char *LOT_KEY = "lot";

}  // namespace

std::optional<LineSettings> lineSettings(const CommandArgs &args, QString &error)
{
    LineSettings line{args.value(QStringLiteral("record")), args.value(QStringLiteral("station")),
                      args.value(QStringLiteral("operator")), args.value(QStringLiteral("lot"))};
    // The settings file is read only if a value is still open: with all four options given, an
    // unreadable file does not stop the command.
    if (line.database.isEmpty() || line.station.isEmpty() || line.operator_name.isEmpty() || line.lot.isEmpty()) {
        ToolSettings settings;
        const QString path = ToolSettings::defaultPath();
        if (!settings.loadFromFile(path, &error)) {
            error = QStringLiteral("%1: %2").arg(path, error);
            return std::nullopt;
        }
        // Fills only an empty field, so the command line wins over the settings.
        const auto fill = [&settings](QString &field, const char *key) {
            if (field.isEmpty())
                field = settings.textValue(key);
        };
        fill(line.database, ToolSettings::RECORD_DATABASE_KEY);
        fill(line.station, ToolSettings::STATION_NAME_KEY);
        fill(line.operator_name, OPERATOR_KEY);
        fill(line.lot, LOT_KEY);
    }
    // Comes after the settings, or the host name would hide the station name stored there. The
    // database, operator and lot may stay empty.
    if (line.station.isEmpty())
        line.station = QSysInfo::machineHostName();
    return line;
}

QString missingDatabase(const QString &database)
{
    // No database at all is allowed, and a PostgreSQL target is no file whose existence could be
    // looked up here.
    if (database.isEmpty() || PostgresTarget::isPostgres(database) || QFileInfo::exists(database))
        return {};
    return QStringLiteral("the record database %1 does not exist (records init or records pool makes one)")
        .arg(RecordDatabase::shownTarget(database));
}

ArgSpec recordOption()
{
    return option(QStringLiteral("--record"), QStringLiteral("DB"),
                  QStringLiteral("the production record database: an SQLite file made by records init or records "
                                 "pool, or a postgresql:// connection text shared by the stations of a line (else the "
                                 "tool settings' record_database)"),
                  [](const QString &text) { return text.isEmpty() ? QStringLiteral("the database is empty") : QString(); });
}

ArgSpec stationOption()
{
    return option(QStringLiteral("--station"), QStringLiteral("NAME"),
                  QStringLiteral("this station's name in the records (else the tool settings' station_name, else "
                                 "the host name)"));
}

ArgSpec operatorOption()
{
    return option(QStringLiteral("--operator"), QStringLiteral("NAME"),
                  QStringLiteral("who runs the station, for the records (else the tool settings' operator)"));
}

ArgSpec lotOption()
{
    return option(QStringLiteral("--lot"), QStringLiteral("LOT"),
                  QStringLiteral("the lot or work order, for the records (else the tool settings' lot)"));
}
