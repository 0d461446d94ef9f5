#pragma once

#include <QString>
#include <QStringList>

#include <cstdio>
#include <vector>

// Writes text as UTF-8 at once and flushes, so that a line keeps its place
// among the lines other threads write.
void writeText(std::FILE *out, const QString &text, bool newline);

// The errno of the first write to standard output that failed (a full disk,
// a closed output), after a last flush; 0 when everything reached it.
int standardOutputError();
// The lines of a table: a head and one row for each, every column as wide as
// its longest entry, then a last column of free width (notes, errors).
QStringList tableLines(QStringList head, std::vector<QStringList> rows, const QStringList &last);
