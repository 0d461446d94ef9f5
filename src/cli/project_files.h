#pragma once

#include "fun/bytes.h"

#include <QSet>
#include <QString>

class Gol;
class Mac;
class Project;

// Absolute paths of the program and key files that a JSON project file
// names relative to its own folder rather than to the working directory.
using BesideFiles = QSet<QString>;

// Loads a project file (".ini") or a JSON project file (".json") into project
// and selects its chip in the catalogue, leaving the working directory as it
// is. A file name in a JSON project file is relative to the working directory
// as the window keeps it; only when no file is there is it looked for beside
// the project file, and beside then lists it. A program that does not come
// into the project is named in a warning. error is the line that says why a
// load failed.
bool loadProjectFile(Gol &gol, const QString &path, Project &project, QString &error,
                     BesideFiles *beside = nullptr);

// Writes project as a JSON project file that a window started in the same
// working directory reads back: the chip name and the project dictionary
// with its file names as the project holds them, absolute for those in
// beside. Programs without a file (loaded from a project file) are written
// to a free "<stem>_programN.bin" beside the JSON project file.
bool saveJsonProjectFile(const Project &project, const QString &path, const BesideFiles &beside = {});

// The absolute form of a path given on the command line.
QString absoluteArg(const QString &path);

// The value the MAC writes: its data cut to its size.
Bytes macValue(const Mac &mac);
