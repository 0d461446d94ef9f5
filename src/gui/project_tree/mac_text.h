#pragma once

#include "fun/bytes.h"

#include <QString>

// How MAC data bytes are shown and typed in the three display formats.
//
// The text format shows valid UTF-8 as text. Bytes that are not valid UTF-8,
// control characters and the backslash itself are written as escapes
// ("\xHH", "\\"), so that a text shown and read back gives the same bytes.

// The data in a display format (MAC_HEX, MAC_DEC or MAC_ASCII).
QString macDataText(const Bytes &data, int view);

// The bytes of a text typed in the text format, escapes read back.
Bytes macAsciiBytes(const QString &text);

// The text cut to at most length characters, an escape counting as one.
QString macAsciiCut(const QString &text, int length);

// A hexadecimal or decimal data text read as the data box reads it while the
// operator types: values up to length, and the accepted pieces each followed
// by one blank.
struct MacNumberText {
    Bytes data;
    QString normalised;
    // The typed text (trailing white space aside) differs from the normalised one.
    bool changed = false;
};
MacNumberText parseMacNumberText(const QString &text, int view, int length);
