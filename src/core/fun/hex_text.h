#pragma once

#include "fun/bytes.h"

#include <QChar>
#include <QString>
#include <cstdint>
#include <optional>
#include <string>

// The value of one hexadecimal digit; -1 for any other character.
int hexDigitValue(QChar c);
// Pairs of hexadecimal digits as bytes; none for an odd length or a non-digit.
std::optional<Bytes> hexToBytes(const QString &text);
// Bytes as upper-case two-digit hex separated by single spaces.
QString spacedHex(const Bytes &bytes);
// Bytes as upper-case hex digits without separators, for result data.
std::string hexString(const Bytes &bytes);
// Upper-case hexadecimal digits, zero-filled to at least digits ("%.6X").
QString hexNumber(std::uint32_t value, int digits = 0);
// "0x" and upper-case digits, as the dialogs show addresses and sizes.
QString hexValue(std::int64_t value);
