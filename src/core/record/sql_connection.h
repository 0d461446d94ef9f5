#pragma once

#include <QString>

// How a connection to the line's database is opened.
struct SqlOpening {
    int connect_timeout_s = 10;  // for a server whose connection text names none
    QString sqlite_options;      // Qt's connect options for an SQLite file
};

// Adds the Qt SQL connection `name` for target, an SQLite file or a
// "postgresql://" connection text, and opens it; false with the reason. The
// caller removes the connection, opened or not.
bool openSqlConnection(const QString &name, const QString &target, const SqlOpening &how, QString &error);
