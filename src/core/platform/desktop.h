#pragma once

#include <QString>
#include <QStringList>

// What the desktop offers for files: the associated application and the file
// manager. The path always travels as one argument, never through a shell.

// Opens the file with the application the desktop associates with its type;
// false when nothing could be started.
bool openWithDefaultApp(const QString &path);
// The file manager's command that shows the file: selected where the desktop
// can (Windows), its folder opened elsewhere.
struct FileManagerCommand {
    QString program;
    QStringList arguments;
};
FileManagerCommand fileManagerCommand(const QString &path);
// Runs that command; failures are ignored.
void revealInFileManager(const QString &path);
