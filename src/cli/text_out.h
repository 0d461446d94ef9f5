#pragma once

#include <QString>

#include <cstdio>

// Writes text as UTF-8 at once and flushes, so that a line keeps its place
// among the lines other threads write.
void writeText(std::FILE *out, const QString &text, bool newline);
