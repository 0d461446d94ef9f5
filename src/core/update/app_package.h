#pragma once

#include "update/update_problem.h"

#include <QString>

// Unpacking of the tool's update package.

struct UnzipResult {
    bool ok = false;
    QString executable;  // absolute path of the new executable when ok
    UpdateProblem problem;
};

// Unpacks the zip archive into target_dir (the archive's own folder when
// empty). The new executable is the last member that program_name's rule
// (isToolExecutable) accepts at the top of the archive or one folder deep;
// without one nothing is unpacked.
//
// All or nothing: an archive is refused whole when a member could leave the
// target (absolute, drive or ".." names), is a link or another special file,
// comes twice, or holds more or fewer bytes than it declares. The whole new
// tree is unpacked into a folder of its own inside the target first; then it
// is set against the target without following any link there, and a file
// where the package has a folder (or the reverse), or a link where it has a
// folder, refuses it before anything in the target changes. Only then are
// the new entries moved into place: folders merge, files replace files (or a
// link) of the same name; a move that fails puts back what was moved.
//
// The unpacking is the update module's; without it nothing is unpacked and
// the problem is UpdateError::no_module.
UnzipResult unzipAppFile(const QString &zip_path, const QString &target_dir, const QString &program_name);
