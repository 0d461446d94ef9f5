/*
 * Converts MAC data bytes to the text of the data box and back. The text format is handled in
 * units, each an escape or one character: asciiUnitAt() finds the unit at a position, and both
 * macAsciiBytes() and macAsciiCut() step through a text with it, so they agree on where units
 * begin. Hexadecimal and decimal texts go through parseMacNumberText(), which drops what it cannot
 * read and also returns the text in normal form. The functions keep no data between calls.
 */
#include "mac_text.h"

#include "fun/hex_text.h"
#include "project/project_param.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

// Length of the valid UTF-8 sequence at data[pos]; 0 when none starts there.
int utf8SequenceAt(const Bytes &data, std::size_t pos, char32_t &code)
{
    // The high bits of the first byte give the length and its low bits start the code; each
    // following byte adds six bits. C3 A9 starts with 3 and ends as 3 * 64 + 0x29 = 0xE9, length
    // 2. The code may be partly filled when 0 is returned, so callers test the length first.
    const std::uint8_t lead = data[pos];
    int length = 0;
    char32_t min = 0;
    if (lead < 0x80) {
        code = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, code = lead & 0x1F, min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, code = lead & 0x0F, min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, code = lead & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the data is not valid, and reading on would leave the
    // buffer.
    if (pos + length > data.size())
        return 0;
    for (int i = 1; i < length; ++i) {
        const std::uint8_t next = data[pos + i];
        if ((next & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (next & 0x3F);
    }
    // The minimum rejects a code written with more bytes than it needs, such as C0 80 for 0.
    // Surrogates and codes above 0x10FFFF are not characters either.
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

QString byteEscape(std::uint8_t byte)
{
    return QStringLiteral("\\x") + hexNumber(byte, 2);
}

QString asciiText(const Bytes &data)
{
    QString text;
    for (std::size_t pos = 0; pos < data.size();) {
        char32_t code = 0;
        const int length = utf8SequenceAt(data, pos, code);
        // Only one byte is escaped and skipped, so that the next byte is tried as a new start. An
        // invalid sequence thus turns into escapes byte by byte without swallowing valid text
        // after it.
        if (length == 0 || code < 0x20 || code == 0x7F) {
            text += byteEscape(data[pos]);
            ++pos;
            continue;
        }
        // A single backslash could be read back as the start of an escape.
        if (code == '\\')
            text += QStringLiteral("\\\\");
        else
            text += QString::fromUcs4(&code, 1);
        pos += length;
    }
    return text;
}

// One unit of a text in the text format: an escape or one character.
struct AsciiUnit {
    int length = 1;  // in QChars
    // True for an escape, whose value is in byte; false for a character, which the caller encodes
    // itself.
    bool isByte = false;
    std::uint8_t byte = 0;
};

// Needs pos inside the text. "\x41" is one unit of 4 with the byte 4 * 16 + 1 = 65. An unfinished
// escape such as "\x4" counts as three plain characters, so it stays in the field while it is
// being typed.
AsciiUnit asciiUnitAt(const QString &text, int pos)
{
    if (text[pos] == QLatin1Char('\\') && pos + 1 < text.size()) {
        if (text[pos + 1] == QLatin1Char('\\'))
            return {2, true, '\\'};
        if (text[pos + 1] == QLatin1Char('x') && pos + 3 < text.size()) {
            const int high = hexDigitValue(text[pos + 2]);
            const int low = hexDigitValue(text[pos + 3]);
            if (high >= 0 && low >= 0)
                return {4, true, std::uint8_t(high * 16 + low)};
        }
    }
    // A surrogate pair is one character and must not be cut in half.
    if (text[pos].isHighSurrogate() && pos + 1 < text.size() && text[pos + 1].isLowSurrogate())
        return {2};
    return {1};
}

bool isHexChunk(const QString &chunk)
{
    for (const QChar c : chunk)
        if (hexDigitValue(c) < 0)
            return false;
    return true;
}

} // namespace

QString macDataText(const Bytes &data, int view)
{
    // A view other than MAC_ASCII and MAC_DEC gives hexadecimal. The bytes 5 and 16 read "05 10"
    // there and "5 16" in decimal.
    if (view == MAC_ASCII)
        return asciiText(data);
    QStringList parts;
    for (const std::uint8_t byte : data)
        parts << (view == MAC_DEC ? QString::number(byte) : hexNumber(byte, 2));
    return parts.join(QLatin1Char(' '));
}

Bytes macAsciiBytes(const QString &text)
{
    Bytes out;
    for (int pos = 0; pos < text.size();) {
        const AsciiUnit unit = asciiUnitAt(text, pos);
        if (unit.isByte) {
            out.push_back(unit.byte);
        } else {
            // The whole unit is encoded at once, since half a surrogate pair has no UTF-8 form.
            const QByteArray utf8 = text.mid(pos, unit.length).toUtf8();
            out.insert(out.end(), utf8.begin(), utf8.end());
        }
        pos += unit.length;
    }
    return out;
}

// Cuts between units only: with length 2, "a\x41b" keeps 1 + 4 = 5 QChars, which is "a\x41".
QString macAsciiCut(const QString &text, int length)
{
    int pos = 0;
    for (int units = 0; pos < text.size() && units < length; ++units)
        pos += asciiUnitAt(text, pos).length;
    return text.left(pos);
}

MacNumberText parseMacNumberText(const QString &text, int view, int length)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    MacNumberText result;
    QStringList pieces;
    // Tested before each value, so input past the length is dropped and a length of 0 gives no
    // data.
    const auto full = [&] { return int(result.data.size()) >= length; };
    for (const QString &token : text.split(blanks, Qt::SkipEmptyParts)) {
        if (full())
            break;
        if (view == MAC_DEC) {
            QString digits = token;
            // Leading zeros go first so that they do not use up the three digits kept below:
            // "0007" gives 7, and "00" keeps one zero.
            while (digits.size() > 1 && digits.startsWith(QLatin1Char('0')))
                digits.remove(0, 1);
            bool isNumber = !digits.isEmpty();
            for (const QChar c : digits)
                isNumber = isNumber && c >= QLatin1Char('0') && c <= QLatin1Char('9');
            // One character that is not a digit drops the whole token, a sign included.
            if (!isNumber)
                continue;
            digits.truncate(3);
            int value = digits.toInt();
            // Digits are taken off the end until the value fits a byte: 300 becomes 30, and "2561"
            // is cut to 256 and then becomes 25.
            while (value > 255)
                value /= 10;
            result.data.push_back(std::uint8_t(value));
            pieces << QString::number(value);
        } else {
            // Tokens are read in pairs, so "123" gives 0x12 and 0x03. A pair with a character that
            // is not a hexadecimal digit is dropped as a pair.
            for (int i = 0; i < token.size() && !full(); i += 2) {
                const QString chunk = token.mid(i, 2);
                if (!isHexChunk(chunk))
                    continue;
                result.data.push_back(std::uint8_t(chunk.toUInt(nullptr, 16)));
                pieces << chunk;
            }
        }
    }
    const QString joined = pieces.join(QLatin1Char(' '));
    result.normalised = pieces.isEmpty() ? QString() : joined + QLatin1Char(' ');
    // Only trailing blanks are ignored, so a blank typed after a value does not cause a rewrite,
    // while a leading or doubled one does.
    QString typed = text;
    while (!typed.isEmpty() && typed.back().isSpace())
        typed.chop(1);
    result.changed = typed != joined;
    return result;
}
