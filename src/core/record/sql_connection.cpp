/*
 * Registers a named Qt connection, sets it up for a PostgreSQL server or an SQLite file, and opens
 * it. Qt keeps the connection under its name after the local handle is gone, which is why a failed
 * call also leaves something to remove.
 */
#include "record/sql_connection.h"

#include "record/postgres_target.h"

#include <QSqlDatabase>
#include <QSqlError>

#include <algorithm>

bool openSqlConnection(const QString &name, const QString &target, const SqlOpening &how, QString &error)
{
    const bool postgres = PostgresTarget::isPostgres(target);
    QSqlDatabase db = QSqlDatabase::addDatabase(postgres ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE"), name);
    if (!db.isValid()) {
        error = QStringLiteral("the Qt SQL driver %1 is not installed").arg(db.driverName());
        return false;
    }
    if (postgres) {
        const auto pg = PostgresTarget::parse(target, error);
        if (!pg)
            return false;
        db.setHostName(pg->host);
        db.setPort(pg->port);
        db.setUserName(pg->user);
        db.setPassword(pg->password);
        db.setDatabaseName(pg->database);
        // The target's own options come first, and its connect_timeout wins if it has one. With no
        // options and the default of 10, the trimmed text is "connect_timeout=10".
        QString options = pg->optionsText();
        // A server that does not answer is reported in seconds, not minutes.
        if (std::none_of(pg->options.begin(), pg->options.end(),
                         [](const auto &option) { return option.first == QLatin1String("connect_timeout"); }))
            options += QStringLiteral(" connect_timeout=%1").arg(how.connect_timeout_s);
        db.setConnectOptions(options.trimmed());
    } else {
        db.setDatabaseName(target);
        db.setConnectOptions(how.sqlite_options);
    }
    if (!db.open()) {
        error = db.lastError().text();
        return false;
    }
    return true;
}
