#pragma once

#include "chip/read_back.h"  // macValue, setMacValue
#include "fun/bytes.h"
#include "project/json_project.h"

#include <QString>

#include <optional>

class Gol;
class Project;

// Loads a project file as the core reads it strictly: every program must
// load, every key and value must be known and taken, a relative name must
// not name two different files. error is the line that says why a load failed.
// pooled tells whether the file is marked for the line's identity pool.
bool readProjectFile(Gol &gol, const QString &path, Project &project, QString &error,
                     BesideFiles *beside = nullptr, bool *pooled = nullptr);

// The absolute form of a path given on the command line.
QString absoluteArg(const QString &path);

// A MAC typed as hex bytes, with or without spaces, colons or dashes between them.
std::optional<Bytes> parseMacText(QString text);
