#pragma once

#include <QString>

class Gol;
class Project;

// Loads a project file (".ini") or a JSON project file (".json") into project
// and selects its chip in the catalogue. Program files named relative to the
// project file are found beside it: the working directory becomes the
// project file's directory. error says why a load failed.
bool loadProjectFile(Gol &gol, const QString &path, Project &project, QString &error);

// Writes project as a JSON project file: the chip name and the project
// dictionary, program paths relative to the file's own directory. Programs
// without a file (loaded from a project file) are written as "<stem>_programN.bin".
bool saveJsonProjectFile(const Project &project, const QString &path);

// The absolute form of a path given on the command line.
QString absoluteArg(const QString &path);
