/*
 * Turns the text of a triad file into byte blocks in two stages: the text is cut into lines, then
 * each line is read as hexadecimal digits and sorted into blank, valid or invalid. Parsing a list
 * stops at the first invalid line and keeps the blocks found before it. No state survives between
 * calls.
 */
#include "chip/offline_triad_file.h"

#include "fun/hex_text.h"

QStringList splitTriadLines(const QString &text)
{
    QStringList lines;
    QString current;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            lines << current;
            current.clear();
            // CR LF is one line end; without this skip "a\r\nb" would give three lines and shift
            // the reported line numbers.
            if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
        } else {
            current += c;
        }
    }
    if (!current.isEmpty())
        lines << current;
    return lines;
}

TriadLine parseTriadLine(const QString &line)
{
    if (line.trimmed().isEmpty())
        return {};
    // Only spaces and commas may stand between the digits, also at the ends.
    TriadLine result{TriadLine::Kind::Invalid, {}};
    Bytes bytes;
    // -1 means no digit waits for its partner. "A5" puts 10 here, then stores 10 << 4 | 5 = 165;
    // separators leave it alone, so "A 5" gives the same byte.
    int high = -1;
    for (const QChar c : line) {
        if (c == QLatin1Char(' ') || c == QLatin1Char(','))
            continue;
        const int value = hexDigitValue(c);
        if (value < 0)
            return result;
        if (high < 0) {
            high = value;
        } else {
            bytes.push_back(static_cast<std::uint8_t>(high << 4 | value));
            high = -1;
        }
        if (bytes.size() > TRIAD_SIZE)
            return result;
    }
    // An odd number of digits leaves high set, so a half byte at the end also makes the line
    // invalid.
    if (high >= 0 || bytes.size() != TRIAD_SIZE)
        return result;
    return {TriadLine::Kind::Triad, std::move(bytes)};
}

QString maskTriadLine(const QString &line)
{
    QString masked = line.trimmed();
    int digits = 0;
    for (QChar &c : masked) {
        if (hexDigitValue(c) < 0)
            continue;
        // Separators are not counted, so they do not use up the digits shown.
        if (++digits > TRIAD_SHOWN_DIGITS)
            c = QLatin1Char('*');
    }
    return masked;
}

TriadParse parseTriadLines(const QStringList &lines, const std::function<void(int, int)> &progress)
{
    TriadParse parse;
    const int count = static_cast<int>(lines.size());
    for (int i = 0; i < count; ++i) {
        TriadLine line = parseTriadLine(lines.at(i));
        if (progress)
            progress(count, i + 1);
        if (line.kind == TriadLine::Kind::Invalid) {
            parse.error_line = i + 1;
            return parse;
        }
        if (line.kind == TriadLine::Kind::Triad)
            parse.triads.push_back(std::move(line.triad));
    }
    return parse;
}
