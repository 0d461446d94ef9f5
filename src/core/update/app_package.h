#pragma once

#include <QString>

// Unpacking of the tool's update package.

struct UnzipResult {
    bool ok = false;
    QString executable;  // absolute path of the new executable when ok
};

// Unpacks the zip archive into target_dir (the archive's own folder when
// empty). The new executable is the last member that program_name's rule
// (isToolExecutable) accepts at the top of the archive or one folder deep;
// without one nothing is unpacked. An archive is refused whole when a member
// would leave the target (absolute, drive or ".." names), is a link or
// another special file, or holds more or fewer bytes than it declares.
// Members are unpacked into a temporary folder inside the target and moved
// into place only when all of them came out whole, replacing files of the
// same name.
UnzipResult unzipAppFile(const QString &zip_path, const QString &target_dir, const QString &program_name);
