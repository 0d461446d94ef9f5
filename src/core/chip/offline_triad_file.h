#pragma once

#include "fun/bytes.h"
#include "project/project_param.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

// The triad data file: one triad per line as hexadecimal text, MAC (6 bytes)
// first, then product id (4) and secret (16). Spaces and commas may separate
// the digits anywhere; blank lines are skipped.

inline constexpr std::size_t TRIAD_SIZE = TRIAD_ONCE_SIZE;

// Room for well over a hundred thousand triads, far more than a store holds.
inline constexpr qint64 TRIAD_FILE_MAX_SIZE = 16 * 1024 * 1024;

// The hex digits of a line shown in the clear (MAC and product id); the
// secret's digits after them are masked.
inline constexpr int TRIAD_SHOWN_DIGITS = 20;

struct TriadLine {
    enum class Kind { Blank, Triad, Invalid };
    Kind kind = Kind::Blank;
    Bytes triad;  // TRIAD_SIZE bytes for Kind::Triad
};

// Splits text into lines ended by LF, CR LF or CR, as the file counts them.
QStringList splitTriadLines(const QString &text);

TriadLine parseTriadLine(const QString &line);

// The line trimmed, every hex digit after the first TRIAD_SHOWN_DIGITS
// written as "*", so that an error report never shows a secret.
QString maskTriadLine(const QString &line);

// The triads of a file's lines, or the number (from 1) of the first invalid
// line. progress, when given, is called after each line with (lines, line number).
struct TriadParse {
    std::vector<Bytes> triads;
    std::optional<int> error_line;
};
TriadParse parseTriadLines(const QStringList &lines,
                           const std::function<void(int, int)> &progress = {});
