#pragma once

#include "cli_args.h"

#include <QString>

#include <optional>

// Where a command keeps the line's records and which station it is: the
// command's --record and --station, else the user's tool settings, else no
// database and the host name.
struct LineSettings {
    QString database;  // empty: no record, no identity pool
    QString station;
};

// Empty with error set when the tool settings cannot be read.
std::optional<LineSettings> lineSettings(const CommandArgs &args, QString &error);

// The two options, for the commands that take them.
ArgSpec recordOption();
ArgSpec stationOption();
