#pragma once

class CliSession;
class Project;
struct CommandArgs;

// Whether a download of project (its mode already set) needs the offline
// password from the operator: only the programmer's store takes one, and a
// password file given replaces the project's.
bool needsOfflinePassword(const Project &project, const CommandArgs &args);

// download --all, or with --device given more than once: the project on each
// of those programmers in parallel, with their progress a line at a time and
// a summary table; fails when any run failed.
int downloadOnSeveral(CliSession &session, const CommandArgs &args);
