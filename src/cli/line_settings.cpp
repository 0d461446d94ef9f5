/*
 * Finds the record database and station name for a command, and defines the two options that
 * override the tool settings.
 */
#include "line_settings.h"

#include "config/tool_settings.h"

#include <QSysInfo>

// The settings file is read only if one of the two values is missing, so with both options given
// an unreadable file does no harm. An empty station name counts as missing.
std::optional<LineSettings> lineSettings(const CommandArgs &args, QString &error)
{
    LineSettings line{args.value(QStringLiteral("record")), args.value(QStringLiteral("station"))};
    if (line.database.isEmpty() || line.station.isEmpty()) {
        ToolSettings settings;
        const QString path = ToolSettings::defaultPath();
        if (!settings.loadFromFile(path, &error)) {
            // The two-argument arg fills both markers in one pass, so a path that itself contains
            // "%2" is not expanded again.
            error = QStringLiteral("%1: %2").arg(path, error);
            return std::nullopt;
        }
        if (line.database.isEmpty())
            line.database = settings.textValue(ToolSettings::RECORD_DATABASE_KEY);
        if (line.station.isEmpty())
            line.station = settings.textValue(ToolSettings::STATION_NAME_KEY);
    }
    // Only the station has a last fallback; an empty database is a valid result.
    if (line.station.isEmpty())
        line.station = QSysInfo::machineHostName();
    return line;
}

ArgSpec recordOption()
{
    return option(QStringLiteral("--record"), QStringLiteral("DB"),
                  QStringLiteral("the production record database: an SQLite file, or a postgresql:// connection "
                                 "text shared by the stations of a line (else the tool settings' record_database)"),
                  [](const QString &text) { return text.isEmpty() ? QStringLiteral("the database is empty") : QString(); });
}

ArgSpec stationOption()
{
    return option(QStringLiteral("--station"), QStringLiteral("NAME"),
                  QStringLiteral("this station's name in the records (else the tool settings' station_name, else "
                                 "the host name)"));
}
