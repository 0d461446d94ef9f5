#pragma once

class CliSession;
struct CommandArgs;

// download --all: the project on every programmer found, in parallel, with a
// line per programmer and a summary table; fails when any run failed.
int downloadAll(CliSession &session, const CommandArgs &args);
