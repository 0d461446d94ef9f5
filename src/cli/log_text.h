#pragma once

#include "fun/html_color.h"

#include <QString>
#include <vector>

// One run of text of a rich-text line with the colour and weight it is shown in.
struct TextPiece {
    QString text;
    HtmlColor color = COLOR_BLACK;
    bool bold = false;
};

// Splits the rich text the operations write (font and bold elements, line
// breaks, entities) into pieces. Anything else that looks like markup is kept
// as text: catalogue texts such as "<B5>" are not escaped by their writers.
std::vector<TextPiece> htmlPieces(const QString &html);

// The line as plain text.
QString plainText(const QString &html);
QString plainText(const std::vector<TextPiece> &pieces);
// The line with its colours and bold as ANSI escapes; black stays the
// terminal's own colour so that dark terminals can show it.
QString ansiText(const QString &html);
QString ansiText(const std::vector<TextPiece> &pieces);
