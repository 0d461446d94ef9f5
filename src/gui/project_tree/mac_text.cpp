/*
 * Converts MAC data bytes to display text and back. In the ASCII view bytes are walked as UTF-8
 * sequences, with escapes for what cannot be shown, and the way back takes one escape or character
 * at a time, so that cutting and reading agree on what a unit is. In the number views
 * parseMacNumberText() passes over the text once and builds bytes, normalised text and cursor
 * position together. No state is kept between calls.
 */
#include "mac_text.h"

#include "fun/hex_text.h"
#include "project/project_param.h"

#include <QStringList>

#include <algorithm>

namespace {

// Length of the valid UTF-8 sequence at data[pos]; 0 when none starts there.
int utf8SequenceAt(const Bytes &data, std::size_t pos, char32_t &code)
{
    const std::uint8_t lead = data[pos];
    int length = 0;
    // The smallest code that needs this many bytes. A lower result is an overlong form and is
    // refused below: C0 80 decodes to 0, which is under 0x80.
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
    if (pos + length > data.size())
        return 0;
    for (int i = 1; i < length; ++i) {
        const std::uint8_t next = data[pos + i];
        if ((next & 0xC0) != 0x80)
            return 0;
        // Each following byte adds six bits: C3 A9 gives (3 << 6) | 0x29 = 0xE9.
        code = (code << 6) | (next & 0x3F);
    }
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
        // Only one byte is escaped before the walk resumes, so a valid character right after a
        // broken lead byte is still shown as text.
        if (length == 0 || code < 0x20 || code == 0x7F) {
            text += byteEscape(data[pos]);
            ++pos;
            continue;
        }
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
    bool isByte = false;
    std::uint8_t byte = 0;
};

// "\x41" is one unit of four QChars giving byte 0x41. An unfinished escape such as "\x4" falls
// through, and its backslash counts as an ordinary character.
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
    // A surrogate pair is one character in two QChars; taking it whole keeps a cut from splitting
    // it.
    if (text[pos].isHighSurrogate() && pos + 1 < text.size() && text[pos + 1].isLowSurrogate())
        return {2};
    return {1};
}

} // namespace

QString macDataText(const Bytes &data, int view)
{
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
            const QByteArray utf8 = text.mid(pos, unit.length).toUtf8();
            out.insert(out.end(), utf8.begin(), utf8.end());
        }
        pos += unit.length;
    }
    return out;
}

// The limit counts units, not bytes: a character of two UTF-8 bytes uses one unit, so the data can
// come out longer than length.
QString macAsciiCut(const QString &text, int length)
{
    int pos = 0;
    for (int units = 0; pos < text.size() && units < length; ++units)
        pos += asciiUnitAt(text, pos).length;
    return text.left(pos);
}

namespace {

bool isValueCharacter(QChar c, int view)
{
    return view == MAC_DEC ? (c >= QLatin1Char('0') && c <= QLatin1Char('9')) : hexDigitValue(c) >= 0;
}

// A decimal token's value: leading zeros do not count, and a value above 255
// loses its last digits.
int decimalValue(const QString &digits, bool &cut)
{
    // "0300" loses its zero, and 300 is above 255, so it becomes 30; "1234" is first cut to 123.
    QString significant = digits;
    while (significant.size() > 1 && significant.startsWith(QLatin1Char('0')))
        significant.remove(0, 1);
    cut = significant.size() > 3;
    significant.truncate(3);
    int value = significant.toInt();
    if (value > 255) {
        value /= 10;
        cut = true;
    }
    return value;
}

} // namespace

MacNumberText parseMacNumberText(const QString &text, int view, int length, int cursor, bool typing)
{
    MacNumberText result;
    if (cursor < 0 || cursor > text.size())
        cursor = int(text.size());
    QString &out = result.normalised;
    const auto room = [&] { return length - int(result.data.size()); };
    // White space typed after the last value, tokens that gave nothing aside.
    bool blank_pending = false;
    const auto append = [&](const QString &piece) {
        if (!out.isEmpty())
            out += QLatin1Char(' ');
        out += piece;
        blank_pending = false;
    };
    int cursor_out = 0;
    for (int i = 0; i < text.size();) {
        const int start = i;
        if (text[i].isSpace()) {
            while (i < text.size() && text[i].isSpace())
                ++i;
            blank_pending = !out.isEmpty();
            if (start < cursor && cursor <= i)
                cursor_out = int(out.size()) + (blank_pending ? 1 : 0);
            continue;
        }
        while (i < text.size() && !text[i].isSpace())
            ++i;
        const bool has_cursor = start < cursor && cursor <= i;
        // A cursor directly before a token also holds it open, since an edit there changes that
        // token. has_cursor leaves this spot out, as the blank before the token has already placed
        // the cursor.
        const bool open = typing && start <= cursor && cursor <= i;
        QString kept;
        int kept_before_cursor = 0;
        for (int k = start; k < i; ++k) {
            if (!isValueCharacter(text[k], view)) {
                result.exact = false;
                continue;
            }
            kept += text[k];
            if (k < cursor)
                ++kept_before_cursor;
        }
        if (room() <= 0 && !kept.isEmpty())
            result.exact = false;
        if (room() <= 0 || kept.isEmpty()) {
            if (has_cursor)
                cursor_out = int(out.size()) + (blank_pending ? 1 : 0);
            continue;
        }
        if (view == MAC_DEC) {
            bool cut = false;
            const int value = decimalValue(kept, cut);
            result.exact = result.exact && !cut;
            result.data.push_back(std::uint8_t(value));
            append(open ? kept : QString::number(value));
        } else {
            // Each free byte takes two digits: with room for one, "a1b2" keeps "a1".
            if (kept.size() > 2 * room()) {
                kept.truncate(2 * room());
                result.exact = false;
            }
            // "abc" could be AB 0C or 0A BC; a lone digit is one byte.
            result.exact = result.exact && (kept.size() == 1 || kept.size() % 2 == 0);
            QStringList chunks;
            for (int c = 0; c < kept.size(); c += 2) {
                chunks << kept.mid(c, 2);
                result.data.push_back(std::uint8_t(chunks.back().toUInt(nullptr, 16)));
            }
            append(open ? kept : chunks.join(QLatin1Char(' ')));
        }
        // An open token is the tail of out exactly as kept, so the cursor is counted from its
        // start. With "12 a" and the cursor at the end, that is 4 - 1 + 1 = 4.
        if (open)
            cursor_out = int(out.size()) - int(kept.size()) + std::min(kept_before_cursor, int(kept.size()));
        else if (has_cursor)
            cursor_out = int(out.size());
    }
    // The blank survives only while another value fits; without it the operator could not separate
    // the next value from the last.
    if (blank_pending && room() > 0)
        out += QLatin1Char(' ');
    // cursor_out may have counted a trailing blank that was not written.
    result.cursor = std::min(cursor_out, int(out.size()));
    result.changed = out != text;
    return result;
}
