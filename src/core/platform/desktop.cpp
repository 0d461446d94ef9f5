/*
 * Hands a path to the desktop, through ShellExecuteW or explorer on Windows and through xdg-open
 * elsewhere.
 */
#include "platform/desktop.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#include <shellapi.h>
#endif

bool openWithDefaultApp(const QString &path)
{
#ifdef Q_OS_WIN
    const std::wstring file = QDir::toNativeSeparators(path).toStdWString();
    const auto done = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", file.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    // ShellExecuteW reports success as a value above 32; values up to 32 are error codes.
    return done > 32;
#else
    // True only means that xdg-open was started; whether it then found an application is not known
    // here.
    return QProcess::startDetached(QStringLiteral("xdg-open"), {path});
#endif
}

FileManagerCommand fileManagerCommand(const QString &path)
{
#ifdef Q_OS_WIN
    // explorer is a window program: no console shows.
    return {QStringLiteral("explorer"), {QStringLiteral("/select,") + QDir::toNativeSeparators(path)}};
#else
    return {QStringLiteral("xdg-open"), {QFileInfo(path).absolutePath()}};
#endif
}

void revealInFileManager(const QString &path)
{
    const FileManagerCommand command = fileManagerCommand(path);
    QProcess::startDetached(command.program, command.arguments);
}
