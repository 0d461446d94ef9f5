#pragma once

#include <QString>
#include <QStringList>

// How this copy of the tool is installed, and the platform's ways of starting
// a new copy and removing the old one once the tool has exited.
//
// Run modes: 0 a development run or a copy the system's package manager owns
// (never replaced by the tool), 1 a single-file program, 2 a program folder
// (the executable beside its own runtime libraries).

// The file that is this copy of the tool: the AppImage file when the tool runs
// from one, else the executable.
QString selfProgramPath();
// The run mode of the running tool.
int selfRunMode();
// The run mode of the copy at program_path. appimage names the AppImage file
// the tool runs from (empty when none); the Windows form ignores it.
int selfRunMode(const QString &program_path, const QString &appimage);
// What marks a program folder: the runtime library beside the executable,
// relative to the executable's folder.
QString programFolderMarker();

// Whether a package member is the tool's executable: an ".exe" on Windows; on
// Linux a member with its run bit named like the running program file.
bool isToolExecutable(const QString &file_name, bool runnable, const QString &program_name);

// Starts the program at path with its own folder as working directory, as
// the desktop would when it is opened; false when nothing could be started.
bool startProgram(const QString &path);

// A command that removes target (a file, or with whole_folder a folder and
// everything in it): up to tries attempts, waiting delay_ms after each one
// that left the target in place. The target travels as an argument, never as
// part of the script's text.
struct RemovalCommand {
    QString program;
    QStringList arguments;
};
RemovalCommand removalCommand(const QString &target, bool whole_folder, int tries = 200,
                              int delay_ms = 100);
// The batch script of the Windows form: it keeps trying for 200 x 100 ms,
// waiting through a small "t.vbs" it writes into its working directory, and
// deletes that and itself (script_path) at the end.
QString windowsRemovalScript(const QString &target, bool whole_folder, const QString &script_path);
// Starts the removal of the old copy so that it runs on after the tool has
// exited; false when it could not be started.
bool startOldCopyRemoval(const QString &target, bool whole_folder);
