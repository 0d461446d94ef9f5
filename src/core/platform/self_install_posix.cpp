#include "platform/self_install.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

QString selfProgramPath()
{
    // The AppImage runtime names the file it was started from; the executable
    // itself lies inside a read-only mount of that file.
    const QString appimage = qEnvironmentVariable("APPIMAGE");
    return appimage.isEmpty() ? QCoreApplication::applicationFilePath() : appimage;
}

int selfRunMode()
{
    return selfRunMode(selfProgramPath(), qEnvironmentVariable("APPIMAGE"));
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
