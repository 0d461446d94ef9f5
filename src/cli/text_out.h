#pragma once

#include <QString>

#include <cstdio>

// Writes text as UTF-8 at once and flushes, so that a line keeps its place
// among the lines other threads write.
void writeText(std::FILE *out, const QString &text, bool newline);

// The errno of the first write to standard output that failed (a full disk,
// a closed output), after a last flush; 0 when everything reached it.
int standardOutputError();
