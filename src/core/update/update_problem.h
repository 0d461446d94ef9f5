#pragma once

#include <QString>

class LanguageControl;

// Why a version check, a download or an unpacking did not go through. Each
// one has a message of its own, so the operator sees the reason, not only
// that it failed.
enum class UpdateError {
    none,
    busy,                 // another check or download is running
    cannot_install,       // a development run or a package manager's copy
    transport,            // the server could not be reached, or the connection broke
    status,               // anything but 200; the status travels along
    timed_out,            // the version query took too long
    reply_incomplete,     // no version or no package address
    no_signature,
    manifest_incomplete,  // a package description field missing or malformed
    bad_signature,
    wrong_product,
    wrong_platform,
    wrong_run_mode,       // a single-file package for a program folder, or the reverse
    not_newer,
    address,              // the package address is no http(s) address
    no_length,
    size_mismatch,        // announced or received size differs from the description
    hash_mismatch,
    truncated,
    stalled,
    deadline,             // the whole download took longer than its size allows
    file,                 // the package file could not be written
    stopped,              // the tool is closing; shown nowhere
    not_zip,              // no zip archive, or a damaged one
    unsafe_member,        // a member that could leave the target, a link, a duplicate
    no_executable,
    conflict,             // a file where the package has a folder, or the reverse
    link_in_target,       // a symbolic link where the package has a folder
    unpack_write,
    no_module,            // the update module could not be loaded; the reason travels along
};

struct UpdateProblem {
    UpdateError error = UpdateError::none;
    int status = 0;  // the HTTP status for UpdateError::status
    QString detail;  // the path below the target for the unpacking's conflicts, why no module loaded
};

// The reason as one sentence in the current language.
QString updateProblemText(const LanguageControl &language, const UpdateProblem &problem);
