/*
 * Converts between bytes or numbers and hexadecimal text. Reading takes digits of either case and
 * refuses the whole text on the first bad pair; writing gives upper-case digits.
 */
#include "fun/hex_text.h"

int hexDigitValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

std::optional<Bytes> hexToBytes(const QString &text)
{
    if (text.size() % 2 != 0)
        return std::nullopt;
    Bytes out;
    out.reserve(static_cast<std::size_t>(text.size() / 2));
    for (qsizetype i = 0; i < text.size(); i += 2) {
        const int hi = hexDigitValue(text.at(i));
        const int lo = hexDigitValue(text.at(i + 1));
        if (hi < 0 || lo < 0)
            return std::nullopt;
        // For 1F, hi is 1 and lo is 15, giving 1 * 16 + 15 = 31.
        out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
    }
    return out;
}

QString hexNumber(std::uint32_t value, int digits)
{
    // The width is a minimum: 0x3A with 6 digits gives 00003A, and longer values are not cut.
    return QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0')).toUpper();
}

QString hexValue(std::int64_t value)
{
    // The prefix is added after toUpper, which would turn its x into X.
    return QStringLiteral("0x") + QString::number(value, 16).toUpper();
}

QString spacedHex(const Bytes &bytes)
{
    QString text;
    text.reserve(static_cast<qsizetype>(bytes.size() * 3));
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0)
            text += QLatin1Char(' ');
        text += QStringLiteral("%1").arg(bytes[i], 2, 16, QLatin1Char('0')).toUpper();
    }
    return text;
}

std::string hexString(const Bytes &bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const std::uint8_t byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 0x0F];
    }
    return text;
}
