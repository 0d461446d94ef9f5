/*
 * Windows side of self-installation: tells from the executable and its folder how the tool is
 * installed, starts a new copy through the shell, and removes the old one with a hidden batch
 * script that runs on after the tool has ended.
 */
#include "platform/self_install.h"

#include "platform/desktop.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <qt_windows.h>
#include <shellapi.h>

QString selfProgramPath()
{
    return QCoreApplication::applicationFilePath();
}

int selfRunMode()
{
    return selfRunMode(selfProgramPath(), QString());
}

QString programFolderMarker()
{
    return QStringLiteral("Qt%1Core.dll").arg(QT_VERSION_MAJOR);
}

int selfRunMode(const QString &program_path, const QString &)
{
    const QFileInfo program(program_path);
    if (program.suffix().compare(QStringLiteral("exe"), Qt::CaseInsensitive) != 0)
        return 0;
    // With Qt 6, a Qt6Core.dll beside the executable means a program folder; without it the
    // executable counts as a single-file program.
    return program.dir().exists(programFolderMarker()) ? 2 : 1;
}

bool isToolExecutable(const QString &file_name, bool, const QString &)
{
    return file_name.endsWith(QStringLiteral(".exe"), Qt::CaseInsensitive);
}

bool startProgram(const QString &path)
{
    return openWithDefaultApp(QFileInfo(path).absoluteFilePath());
}

bool startOldCopyRemoval(const QString &target, bool whole_folder)
{
    // The script lies beside the target, not in it: for the folder C:/Tools/old it is
    // C:/Tools/tmp.bat, so removing the whole folder does not take the running script away.
    const QString script_path = QFileInfo(target).absoluteDir().filePath(QStringLiteral("tmp.bat"));
    QFile script(script_path);
    if (!script.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray text = windowsRemovalScript(target, whole_folder, script_path).toLocal8Bit();
    // The flush brings out write errors that buffering would hide, so an incomplete script is
    // never started.
    if (script.write(text) != text.size() || !script.flush())
        return false;
    // Closed before the start, so that the command interpreter can open the script and the script
    // can delete itself.
    script.close();
    const std::wstring file = QDir::toNativeSeparators(script_path).toStdWString();
    const auto done = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", file.c_str(), nullptr, nullptr, SW_HIDE));
    return done > 32;
}
