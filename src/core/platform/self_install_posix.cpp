#include "platform/self_install.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace {

// The AppImage file the tool runs from, or empty. Its runtime names the file
// and the read-only mount the executable lies in; both are inherited by child
// processes, so they count only when this executable is inside that mount.
QString runningAppImage()
{
    const QString appimage = qEnvironmentVariable("APPIMAGE");
    const QString mount = qEnvironmentVariable("APPDIR");
    if (appimage.isEmpty() || mount.isEmpty())
        return {};
    const QString inside = QDir::cleanPath(mount) + QLatin1Char('/');
    return QCoreApplication::applicationFilePath().startsWith(inside) ? appimage : QString();
}

}  // namespace

QString selfProgramPath()
{
    const QString appimage = runningAppImage();
    return appimage.isEmpty() ? QCoreApplication::applicationFilePath() : appimage;
}

int selfRunMode()
{
    return selfRunMode(selfProgramPath(), runningAppImage());
}

QString programFolderMarker()
{
    return QStringLiteral("lib/libQt%1Core.so.%1").arg(QT_VERSION_MAJOR);
}

int selfRunMode(const QString &program_path, const QString &appimage)
{
    if (program_path.isEmpty())
        return 0;
    const QFileInfo program(program_path);
    if (!appimage.isEmpty() && program.absoluteFilePath() == QFileInfo(appimage).absoluteFilePath())
        return 1;
    // Everything under /usr belongs to the package manager.
    if (program.absoluteFilePath().startsWith(QStringLiteral("/usr/")))
        return 0;
    return program.dir().exists(programFolderMarker()) ? 2 : 0;
}

bool isToolExecutable(const QString &file_name, bool runnable, const QString &program_name)
{
    return runnable && !program_name.isEmpty() && file_name == program_name;
}

bool startProgram(const QString &path)
{
    const QFileInfo program(path);
    return QProcess::startDetached(program.absoluteFilePath(), {}, program.absolutePath());
}

bool startOldCopyRemoval(const QString &target, bool whole_folder)
{
    const RemovalCommand command = removalCommand(target, whole_folder);
    // Detached: the shell outlives the tool, which is what it waits for.
    return QProcess::startDetached(command.program, command.arguments, QFileInfo(target).absolutePath());
}
