#pragma once

#include "fun/bytes.h"

#include <QChar>
#include <QString>
#include <optional>

// The value of one hexadecimal digit; -1 for any other character.
int hexDigitValue(QChar c);
// Pairs of hexadecimal digits as bytes; none for an odd length or a non-digit.
std::optional<Bytes> hexToBytes(const QString &text);
