#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Small inputs a command reads: passwords and keys. Each is bounded, so that
// a device or a FIFO named by mistake cannot make the tool read without end.
inline constexpr qsizetype SMALL_INPUT_MAX = 1024;

// One line from standard input without its line end; none at the end of the
// input, on a read error or when the line is longer than max bytes.
std::optional<QByteArray> readStdinLine(qsizetype max = SMALL_INPUT_MAX);
// The whole of a regular file of at most max bytes; none otherwise.
std::optional<QByteArray> readSmallFile(const QString &path, qsizetype max = SMALL_INPUT_MAX);
