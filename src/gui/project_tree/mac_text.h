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

// A hexadecimal or decimal data text read as the data box reads it: the
// values up to length, and the text the box shows for them. A token's
// characters that cannot be part of a value are dropped; hexadecimal tokens
// give a byte per two digits from their start, decimal ones one value each
// (a value above 255 loses its last digits). Complete tokens are written as
// their values, one blank between them; a single trailing blank stays.
//
// While the operator types, the token at the cursor is still being written:
// it keeps its digits as typed, so that a text typed key by key, pasted, or
// edited in the middle gives the same bytes.
struct MacNumberText {
    Bytes data;
    QString normalised;
    int cursor = 0;        // the cursor's place in the normalised text
    bool changed = false;  // the normalised text differs from the typed one
    // Every token reads as whole values, as shown: no odd hexadecimal digit,
    // no decimal value cut, nothing dropped.
    bool exact = true;
};
// cursor: where the cursor is in text (-1: at its end); typing: the edit was
// one key, so the token at the cursor is kept open.
MacNumberText parseMacNumberText(const QString &text, int view, int length, int cursor = -1, bool typing = false);
