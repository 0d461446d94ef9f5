#pragma once

#include <QString>

#include <vector>

class CliSession;
struct ProgrammerEntry;
class Project;
class RecordDatabase;
struct CommandArgs;

// The programmers the command names: every one found in application mode
// with --all, else each --device once. Empty with status set when one is
// unknown, ambiguous or named twice.
std::vector<ProgrammerEntry> selectProgrammers(CliSession &session, const CommandArgs &args, int &status);

// Whether a download of project (its mode already set) needs the offline
// password from the operator: only the programmer's store takes one, and a
// password file given replaces the project's.
bool needsOfflinePassword(const Project &project, const CommandArgs &args);
// Sets the offline password of a project that needs one, asked or read from
// the password file; EXIT_OK when the run may go on.
int takeOfflinePassword(Project &project, const CommandArgs &args);

// The SHA-256 of the project file as read, for the records; empty when it
// cannot be read.
QString fileSha256(const QString &path);
// A project file marked for the line's pool runs only with that pool, named
// by database; EXIT_OK when the run may go on.
int checkPool(const QString &file, const Project &project, bool pooled, const RecordDatabase *database);

// download --all, or with --device given more than once: the project on each
// of those programmers in parallel, with their progress a line at a time and
// a summary table; fails when any run failed.
int downloadOnSeveral(CliSession &session, const CommandArgs &args);
