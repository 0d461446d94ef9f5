/*
 * Checks the conversions between MAC bytes and the text shown for them. macDataText renders bytes
 * as hex, decimal or text, macAsciiBytes has to turn the text form back into the same bytes,
 * macAsciiCut shortens that form to a length, and parseMacNumberText tidies number texts as they
 * are typed.
 */
#include "project_tree/mac_text.h"

#include "project/project_param.h"

#include <gtest/gtest.h>

namespace {

TEST(MacText, DisplayFormats)
{
    struct Case {
        Bytes data;
        int view;
        const char *shown;
    };
    const Case cases[] = {
        {{0, 1, 2}, MAC_HEX, "00 01 02"},
        {{0, 1, 2}, MAC_DEC, "0 1 2"},
        {{0xAB, 0xFF}, MAC_HEX, "AB FF"},
        {{'a', 'b'}, MAC_ASCII, "ab"},
        {{0xE4, 0xB8, 0xAD}, MAC_ASCII, "\xE4\xB8\xAD"},   // valid UTF-8 stays text
        {{'a', 0xFF, 'b'}, MAC_ASCII, "a\\xFFb"},          // invalid byte escaped
        {{0xE4, 0xB8}, MAC_ASCII, "\\xE4\\xB8"},            // cut sequence escaped byte by byte
        {{0xC0, 0x80}, MAC_ASCII, "\\xC0\\x80"},            // overlong form is not text
        {{'1', 0x00, 0x0A}, MAC_ASCII, "1\\x00\\x0A"},      // control characters
        {{'\\', 'x', '4', '1'}, MAC_ASCII, "\\\\x41"},      // a typed backslash cannot pass for an escape
    };
    for (const Case &c : cases)
        EXPECT_EQ(macDataText(c.data, c.view), QString::fromUtf8(c.shown)) << c.shown;
}

TEST(MacText, TextFormatReadsBackWhatItShows)
{
    // Includes a whole character followed by a stray continuation byte, a four-byte character, and
    // ED A0 80, which encodes a surrogate and so is not valid UTF-8.
    const Bytes samples[] = {
        {'a', 0xFF, 'b'}, {0xE4, 0xB8}, {0xE4, 0xB8, 0xAD, 0x80}, {'\\', '\\', 'x'}, {0, 0x7F, 0x1B, 'z'},
        {0xF0, 0x9F, 0x98, 0x80}, {0xED, 0xA0, 0x80},
    };
    for (const Bytes &data : samples)
        EXPECT_EQ(macAsciiBytes(macDataText(data, MAC_ASCII)), data) << macDataText(data, MAC_ASCII).toStdString();
    // Typed text: a lone backslash and an unfinished escape are plain characters.
    EXPECT_EQ(macAsciiBytes(QStringLiteral("a\\b")), (Bytes{'a', '\\', 'b'}));
    EXPECT_EQ(macAsciiBytes(QStringLiteral("\\x4")), (Bytes{'\\', 'x', '4'}));
    EXPECT_EQ(macAsciiBytes(QStringLiteral("\\x41")), (Bytes{'A'}));
}

TEST(MacText, TextFormatCutCountsAnEscapeAsOneCharacter)
{
    EXPECT_EQ(macAsciiCut(QStringLiteral("abcd"), 3), QStringLiteral("abc"));
    EXPECT_EQ(macAsciiCut(QStringLiteral("\\xFFab"), 2), QStringLiteral("\\xFFa"));
    // The emoji takes two QChars but counts as one character, so a cut at 2 keeps it whole plus
    // the a. The literal is split because a following ab would be read as more hex digits of the
    // escape.
    EXPECT_EQ(macAsciiCut(QString::fromUtf8("\xF0\x9F\x98\x80" "ab"), 2), QString::fromUtf8("\xF0\x9F\x98\x80" "a"));
}

TEST(MacText, NumberTextsNormaliseAsTyped)
{
    struct Case {
        const char *typed;
        int view;
        int length;
        Bytes data;
        const char *normalised;
        bool changed;
    };
    // A decimal number stops before the digit that would take it past 255: 2999 becomes 29, as 299
    // is already too large. Hex digits pair up from the left, so abc gives AB and 0C. Bytes beyond
    // length are dropped.
    const Case cases[] = {
        {"007 300", MAC_DEC, 6, {7, 30}, "7 30 ", true},
        {"1000 2999 0", MAC_DEC, 6, {100, 29, 0}, "100 29 0 ", true},
        {"12 x 4", MAC_DEC, 6, {12, 4}, "12 4 ", true},
        {"aa bb cc", MAC_HEX, 2, {0xAA, 0xBB}, "aa bb ", true},
        {"0a1b", MAC_HEX, 6, {0x0A, 0x1B}, "0a 1b ", true},
        {"abc", MAC_HEX, 6, {0xAB, 0x0C}, "ab c ", true},
        {"zz 01", MAC_HEX, 6, {0x01}, "01 ", true},
        {"01  02", MAC_HEX, 6, {1, 2}, "01 02 ", true},
        {"01 02 ", MAC_HEX, 6, {1, 2}, "01 02 ", false},  // one trailing blank stays while typing
        {"01 02", MAC_HEX, 6, {1, 2}, "01 02 ", false},
        {"", MAC_HEX, 6, {}, "", false},
    };
    for (const Case &c : cases) {
        const MacNumberText parsed = parseMacNumberText(QString::fromLatin1(c.typed), c.view, c.length);
        EXPECT_EQ(parsed.data, c.data) << c.typed;
        EXPECT_EQ(parsed.normalised, QString::fromLatin1(c.normalised)) << c.typed;
        // A missing last blank alone is no change: 01 02 gets its blank in normalised while
        // changed stays false.
        EXPECT_EQ(parsed.changed, c.changed) << c.typed;
    }
}

} // namespace
