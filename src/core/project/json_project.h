#pragma once

#include "fun/bytes.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

class Gol;
class Project;

// Absolute paths of the program and key files that a JSON project file
// names relative to its own folder rather than to the working directory.
using BesideFiles = QSet<QString>;

// A program of the file's list that did not come into the project.
struct LeftOutProgram {
    std::size_t index = 0;  // its place in the file's program list
    QString file;           // the name as the file gives it
    std::int64_t address = 0;
    bool loads = false;     // the file loads, but lies outside the area or overlaps
    QString reason;         // why it is left out
};

// How a project file came in.
struct ProjectFileLoad {
    bool ok = false;
    QString error;                        // the line that says why the load failed
    QStringList warnings;                 // one line for each thing left out
    std::vector<LeftOutProgram> left_out;
    BesideFiles beside;
    bool pooled = false;  // a JSON project file whose MAC values come from the line's pool
};

// How strictly a JSON project file is read. The lenient reading is the
// window's: what does not fit is left out with a warning. The strict one
// refuses the file instead: an unknown key, a value of the wrong type or one
// the project does not take, a program that does not load, and a relative
// name found both in the working directory and beside the project file as
// two different files.
struct ProjectFileOptions {
    bool strict = false;
};

// Loads a project file (".ini") or a JSON project file (".json") into project
// and selects its chip in the catalogue, leaving the working directory as it
// is; project is left as it was when the load fails. A file name in a JSON
// project file is relative to the working directory as the window keeps it;
// only when no file is there is it looked for beside the project file, and
// beside then lists it. A program that does not come into the project is
// named in a warning and in left_out.
ProjectFileLoad loadProjectFile(Gol &gol, const QString &path, Project &project, ProjectFileOptions options = {});

// Writes project as a JSON project file that a window started in the same
// working directory reads back: the chip name and the project dictionary
// with its file names as the project holds them, absolute for those in
// beside. Programs without a file (loaded from a project file) are written
// to a free "<stem>_programN.bin" beside the JSON project file. The file is
// replaced whole or not at all.
bool saveJsonProjectFile(const Project &project, const QString &path, const BesideFiles &beside = {},
                         QString *error = nullptr);

// Writes data as the MAC value kept in the project file at path, the rest of
// the file as it was: "project.mac.data" of a JSON project file, the MAC
// record of a project file. The file is replaced whole or not at all, and not
// when it is marked read-only; error says why it could not be.
bool storeMacValue(const QString &path, const Bytes &data, QString &error);
// The same, only while the file still holds expected as its next MAC: a run
// that finds another run took that value meanwhile sends nothing. Runs of
// other processes on the same file take their turns.
bool storeMacValue(const QString &path, const std::optional<Bytes> &expected, const Bytes &data, QString &error);

// Marks a JSON project file as one whose MAC values come from the line's
// identity pool ("project.mac.pool"), so that no run without that pool
// programs the file's own values; a ".ini" project file cannot carry it.
bool markPooledProject(const QString &path, QString &error);
