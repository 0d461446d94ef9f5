/*
 * Turns the small set of rich-text tags in log lines into styled pieces, and pieces into plain or
 * ANSI text. htmlPieces does the parsing; the overloads that take a string run it first and pass
 * the pieces on.
 */
#include "log_text.h"

#include <QRegularExpression>

#include <algorithm>
#include <optional>

namespace {

struct Style {
    HtmlColor color = COLOR_BLACK;
    bool bold = false;
};

// "&amp;" must come last: "&amp;lt;" then ends as the literal "&lt;", where an earlier replacement
// would turn it into "<".
QString decodeEntities(QString text)
{
    text.replace(QLatin1String("&nbsp;"), QLatin1String(" "));
    text.replace(QLatin1String("&lt;"), QLatin1String("<"));
    text.replace(QLatin1String("&gt;"), QLatin1String(">"));
    text.replace(QLatin1String("&quot;"), QLatin1String("\""));
    text.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return text;
}

std::optional<HtmlColor> fontColor(const QString &attributes)
{
    static const QRegularExpression color(QStringLiteral("color\\s*=\\s*[\"']?#([0-9a-fA-F]{6})"));
    const auto match = color.match(attributes);
    if (!match.hasMatch())
        return std::nullopt;
    // The casts keep the low eight bits of each shift: "#FF8000" gives r 255, g 128, b 0.
    const uint rgb = match.captured(1).toUInt(nullptr, 16);
    return HtmlColor{std::uint8_t(rgb >> 16), std::uint8_t(rgb >> 8), std::uint8_t(rgb)};
}

} // namespace

std::vector<TextPiece> htmlPieces(const QString &html)
{
    // After the tag name only white space, a slash or ">" may follow, which is why "<B5>" does not
    // match as a bold tag.
    static const QRegularExpression tag(
        QStringLiteral("<(/?)(font|b|br|p|span)(\\s[^<>]*)?\\s*/?>"),
        QRegularExpression::CaseInsensitiveOption);

    std::vector<TextPiece> pieces;
    // The first entry is the default style and is never popped, so fonts.back() stays valid even
    // with surplus closing tags.
    std::vector<Style> fonts{Style{}};
    int bold = 0;
    const auto add = [&](const QString &raw) {
        const QString text = decodeEntities(raw);
        if (text.isEmpty())
            return;
        const Style style{fonts.back().color, bold > 0};
        // Neighbours of equal style are joined, so a tag that changes nothing does not split a
        // word: "a<b>b</b><b>c</b>" gives "a" and a bold "bc".
        if (!pieces.empty() && pieces.back().color == style.color && pieces.back().bold == style.bold)
            pieces.back().text += text;
        else
            pieces.push_back({text, style.color, style.bold});
    };

    qsizetype at = 0;
    for (auto it = tag.globalMatch(html); it.hasNext();) {
        const auto match = it.next();
        add(html.mid(at, match.capturedStart() - at));
        at = match.capturedEnd();
        const bool closing = !match.captured(1).isEmpty();
        const QString name = match.captured(2).toLower();
        if (name == QLatin1String("br")) {
            add(QStringLiteral("\n"));
        } else if (name == QLatin1String("b")) {
            bold = closing ? std::max(0, bold - 1) : bold + 1;
        } else if (name == QLatin1String("font") || name == QLatin1String("span")) {
            if (closing) {
                if (fonts.size() > 1)
                    fonts.pop_back();
            } else {
                // An element without a readable colour still pushes an entry, a copy of the
                // current colour, so that its closing tag pops its own entry and not the outer
                // one.
                fonts.push_back({fontColor(match.captured(3)).value_or(fonts.back().color), false});
            }
        }
    }
    // The text after the last tag, or the whole line if it has no tag.
    add(html.mid(at));
    return pieces;
}

QString plainText(const std::vector<TextPiece> &pieces)
{
    QString text;
    for (const TextPiece &piece : pieces)
        text += piece.text;
    return text;
}

QString plainText(const QString &html)
{
    return plainText(htmlPieces(html));
}

QString ansiText(const QString &html)
{
    return ansiText(htmlPieces(html));
}

QString ansiText(const std::vector<TextPiece> &pieces)
{
    QString text;
    for (const TextPiece &piece : pieces) {
        QString codes;
        if (piece.bold)
            codes += QStringLiteral("1");
        if (!(piece.color == COLOR_BLACK)) {
            if (!codes.isEmpty())
                codes += QLatin1Char(';');
            // Bold red, for example, opens with "1;38;2;255;0;0" between the escape and the "m";
            // the reset after each piece keeps its style out of the next.
            codes += QStringLiteral("38;2;%1;%2;%3").arg(piece.color.r).arg(piece.color.g).arg(piece.color.b);
        }
        if (codes.isEmpty())
            text += piece.text;
        else
            text += QStringLiteral("\x1b[") + codes + QLatin1Char('m') + piece.text + QStringLiteral("\x1b[0m");
    }
    return text;
}
