/*
 * Works out from the run mode where a package is saved, which path of the old copy may be removed
 * and how a kept package is named. It only computes paths and names; deleting and renaming are
 * left to the callers. Folders are compared as text, so both sides must be cleaned absolute paths.
 */
#include "update/self_replace.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

// The added slash keeps "/opt/app2" from counting as inside "/opt/app".
bool isInside(const QString &path, const QString &folder)
{
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

// Asks whether home lies inside the folder, not the reverse: "/home" and "/home/user" are kept,
// while "/home/user/app" may go. The standard locations are matched exactly, so a program folder
// below the downloads folder may go too.
bool isUsersOwnFolder(const QString &folder)
{
    const QString home = QDir::cleanPath(QDir::homePath());
    if (QDir(folder).isRoot() || isInside(home, folder))
        return true;
    for (const auto location : {QStandardPaths::DesktopLocation, QStandardPaths::DocumentsLocation,
                                QStandardPaths::DownloadLocation}) {
        for (const QString &path : QStandardPaths::standardLocations(location)) {
            if (QDir::cleanPath(path) == folder)
                return true;
        }
    }
    return false;
}

}  // namespace

QString updateDownloadDir(int mode, const QString &program_path)
{
    const QFileInfo program(program_path);
    switch (mode) {
    case 1:
        return program.absolutePath();
    case 2:
        return QDir::cleanPath(program.absolutePath() + QStringLiteral("/.."));
    default:
        return QDir::cleanPath(QDir::current().absoluteFilePath(QStringLiteral("..")));
    }
}

QString oldCopyTarget(int mode, const QString &program_path, const QString &new_executable)
{
    if (mode != 1 && mode != 2)
        return {};
    const QFileInfo program(program_path);
    const QString target = QDir::cleanPath(mode == 1 ? program.absoluteFilePath() : program.absolutePath());
    const QString kept = QDir::cleanPath(QFileInfo(new_executable).absoluteFilePath());
    // In mode 2 with the target "/opt/app", a new copy at "/opt/app/app" gives an empty result,
    // while "/opt/app-2/app" lets "/opt/app" go. In mode 1 the test catches a new file with the
    // old one's path.
    if (isInside(kept, target) || (mode == 2 && isUsersOwnFolder(target)))
        return {};
    return target;
}

QString downloadOnlyName(const QString &display_name, int mode)
{
    return display_name + (mode == 2 ? QStringLiteral(".pack.zip") : QStringLiteral(".zip"));
}
