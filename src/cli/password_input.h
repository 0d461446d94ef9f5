#pragma once

#include "cli_args.h"

#include <QString>
#include <optional>

// The offline password: the first line of --password-file, else typed on the
// terminal without echo. Reports and returns none when there is neither.
std::optional<QString> offlinePassword(const CommandArgs &args);
