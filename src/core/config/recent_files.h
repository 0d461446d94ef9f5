#pragma once

#include <QString>
#include <QStringList>

class FaceConfig;

// The project files last saved or loaded, newest first, kept in the interface
// settings under "recent_files" as absolute paths.
inline constexpr int RECENT_FILES_MAX = 8;

// The kinds of project file, told by the name's extension (either case).
enum class ProjectFileKind {
    none,
    config,  // ".ini": the scrambled project file
    json,    // ".json": the JSON project file
};
ProjectFileKind projectFileKind(const QString &path);

// The kept list as stored, without entries that are not project file names,
// repeats or entries beyond the limit (the file is the operator's to edit).
QStringList recentFiles(const FaceConfig &cfg);
// Puts the file at the top, the same file further down and the oldest beyond
// the limit leaving the list; a name that is not a project file's changes nothing.
void addRecentFile(FaceConfig &cfg, const QString &path);
