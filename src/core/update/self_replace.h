#pragma once

#include <QString>

// Where an update lands beside the running copy, and what of the old copy a
// replacement may remove.

// The folder a package is downloaded and unpacked into: the folder of the
// single-file program (mode 1), the folder that holds the program folder
// (mode 2), else the working directory's parent.
QString updateDownloadDir(int mode, const QString &program_path);

// What removing the old copy takes away: the program file (mode 1) or the
// program folder (mode 2), as an absolute path. Empty when nothing may go:
// mode 0; the new copy lies inside it or took its place; or the folder is one
// the user keeps other things in (root, home or above, desktop, documents,
// downloads).
QString oldCopyTarget(int mode, const QString &program_path, const QString &new_executable);

// The name a download-only package gets: the version's display name and
// ".pack.zip" for a program folder (mode 2), ".zip" otherwise.
QString downloadOnlyName(const QString &display_name, int mode);
