#pragma once

#include "cli_args.h"
#include "line_settings.h"

#include "station/station.h"

#include <QString>

#include <vector>

class CliSession;
class Project;

// What a download or a station starts from besides the project itself.
struct LineStart {
    LineSettings line;
    QString project_file;  // absolute
    bool pooled = false;   // the project file takes its MACs from the line's pool
    bool verify = false;
};

// Loads the project file strictly and checks it (--mode applied when the
// command has it), reads the line's settings and refuses what cannot run:
// --verify in the programmer-only mode, a database that is not there, a
// pooled project without its pool. EXIT_OK when the run may go on.
int prepareLineStart(CliSession &session, const CommandArgs &args, Project &project, LineStart &start);

// The programmers a run takes: every one in application mode with --all,
// else each --device by path or serial, else the only one found. With
// distinct_serials two programmers with one serial number, which a station
// could not tell apart when one comes back, are refused. Empty with status
// set when refused.
std::vector<Station::Programmer> bindProgrammers(CliSession &session, const CommandArgs &args, int &status,
                                                 bool distinct_serials);

// What the run would do, shown without sending anything to a programmer or
// changing the database: the programmers bound, where the MACs come from and
// the next ones, and the steps of each chip.
int showPlan(CliSession &session, const QString &command, const Project &project,
             const std::vector<Station::Programmer> &programmers, const LineStart &start, const CommandArgs &args);

// --dry-run of download and station: prepares, binds and shows the plan.
int planOnly(CliSession &session, const CommandArgs &args, const QString &command, bool distinct_serials);

// The flag, for the commands that take it.
ArgSpec dryRunOption();
