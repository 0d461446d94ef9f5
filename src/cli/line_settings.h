#pragma once

#include "cli_args.h"

#include <QString>

#include <optional>

// Where a command keeps the line's records and which station it is: the
// command's --record and --station, else the user's tool settings, else no
// database and the host name. The operator and the lot likewise.
struct LineSettings {
    QString database;  // empty: no record, no identity pool
    QString station;
    QString operator_name;
    QString lot;
};

// Empty with error set when the tool settings cannot be read.
std::optional<LineSettings> lineSettings(const CommandArgs &args, QString &error);

// Why the database cannot be used as it is named, or nothing: an SQLite file
// that is not there is a typing mistake until records init or records pool
// makes it.
QString missingDatabase(const QString &database);

// The options, for the commands that take them.
ArgSpec recordOption();
ArgSpec stationOption();
ArgSpec operatorOption();
ArgSpec lotOption();
