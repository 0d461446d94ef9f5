/*
 * Checks how log HTML is split into styled pieces, flattened to plain text and turned into
 * terminal colour codes.
 */
#include "log_text.h"

#include <gtest/gtest.h>

namespace {

TEST(LogText, PiecesKeepColourBoldAndLiteralText)
{
    // As the operation log writes a result line, with a catalogue text that looks like markup.
    const QString html = QStringLiteral("<font color=#ff6400>: --=> </font><b><font color=#c80000 size=3>Failure!</font></b>"
                                        "<font color=#000000 size=3>&lt;B5&gt; - B6 <B5></font><br>x");
    const auto pieces = htmlPieces(html);
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[0].text, QStringLiteral(": --=> "));
    EXPECT_EQ(pieces[0].color, (HtmlColor{255, 100, 0}));
    EXPECT_EQ(pieces[1].text, QStringLiteral("Failure!"));
    EXPECT_TRUE(pieces[1].bold);
    EXPECT_EQ(pieces[1].color, COLOR_FAIL);
    // The escaped and the bare B5 both come out as the same literal text, br becomes a newline,
    // and the unstyled x joins the black piece.
    EXPECT_EQ(pieces[2].text, QStringLiteral("<B5> - B6 <B5>\nx"));
    EXPECT_FALSE(pieces[2].bold);
    EXPECT_EQ(plainText(html), QStringLiteral(": --=> Failure!<B5> - B6 <B5>\nx"));
}

TEST(LogText, AnsiColoursAllButBlack)
{
    const QString ansi = ansiText(QStringLiteral("<font color=#000000>plain </font><b><font color=#00c800>ok</font></b>"));
    // Bold is 1 and the colour is 38;2;r;g;b, here 00c800 as 0;200;0. Black gets no code and so
    // takes the terminal's own colour.
    EXPECT_EQ(ansi, QStringLiteral("plain \x1b[1;38;2;0;200;0mok\x1b[0m"));
}

} // namespace
