#pragma once

class CliSession;
struct CommandArgs;

// download --all, or with --device given more than once: the project on each
// of those programmers in parallel, with their progress a line at a time and
// a summary table; fails when any run failed.
int downloadOnSeveral(CliSession &session, const CommandArgs &args);
