#pragma once

#include "cli_args.h"

#include <QString>
#include <optional>

// A secret named what ("offline password"): the first line of
// --password-file, standard input's first line for "-", else typed on the
// terminal without echo (twice with confirm). Reports and returns none when
// there is none.
std::optional<QString> secretInput(const CommandArgs &args, const QString &what, bool confirm);
// The offline password, refused when longer than the programmer stores.
std::optional<QString> offlinePassword(const CommandArgs &args);
