/*
 * Checks how the bytes of a MAC value become shown text and how typed text becomes bytes again, in
 * the hexadecimal, decimal and text views. macDataText and macAsciiBytes are tested against each
 * other as a round trip, and macAsciiCut shortens text of the same escaped form.
 * parseMacNumberText takes typed numbers and returns the bytes, a normalised text and a cursor
 * together, first without a cursor position and then with one. The cases are tables of plain
 * values and need no window or fixture.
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
    // The samples sit at the edges of UTF-8: a whole character followed by a stray continuation
    // byte, a four-byte character, and ED A0 80, which would encode a surrogate half and is not
    // valid.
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
    // This character takes two QString units but counts as one, so a limit of 2 keeps it whole
    // together with the a.
    EXPECT_EQ(macAsciiCut(QString::fromUtf8("\xF0\x9F\x98\x80" "ab"), 2), QString::fromUtf8("\xF0\x9F\x98\x80" "a"));
}

TEST(MacText, NumberTextsReadEveryTokenWhenComplete)
{
    struct Case {
        const char *typed;
        int view;
        int length;
        Bytes data;
        const char *normalised;
        bool exact;
    };
    // A decimal token ends before it would pass 255: 300 becomes 30 and 2999 becomes 29. The
    // length limits the bytes, so "aa bb cc" with 2 loses cc. The exact flag is not the opposite
    // of changed: "0a1b" is respaced to "0a 1b" and stays exact, while "abc", split into ab and c,
    // does not.
    const Case cases[] = {
        {"007 300", MAC_DEC, 6, {7, 30}, "7 30", false},
        {"1000 2999 0", MAC_DEC, 6, {100, 29, 0}, "100 29 0", false},
        {"12 x 4", MAC_DEC, 6, {12, 4}, "12 4", false},
        {"1x2", MAC_DEC, 6, {12}, "12", false},  // as typed: the x never stays
        {"aa bb cc", MAC_HEX, 2, {0xAA, 0xBB}, "aa bb", false},
        {"0a1b", MAC_HEX, 6, {0x0A, 0x1B}, "0a 1b", true},
        {"abc", MAC_HEX, 6, {0xAB, 0x0C}, "ab c", false},
        {"0z1b", MAC_HEX, 6, {0x01, 0x0B}, "01 b", false},
        {"zz 01", MAC_HEX, 6, {0x01}, "01", false},
        {"01  02", MAC_HEX, 6, {1, 2}, "01 02", true},
        {"01 02 ", MAC_HEX, 6, {1, 2}, "01 02 ", true},  // one trailing blank stays while typing
        {"01 zz", MAC_HEX, 6, {1}, "01 ", false},
        {"1 2 3", MAC_HEX, 6, {1, 2, 3}, "1 2 3", true},
        {"", MAC_HEX, 6, {}, "", true},
    };
    for (const Case &c : cases) {
        const MacNumberText parsed = parseMacNumberText(QString::fromLatin1(c.typed), c.view, c.length);
        EXPECT_EQ(parsed.data, c.data) << c.typed;
        EXPECT_EQ(parsed.normalised, QString::fromLatin1(c.normalised)) << c.typed;
        EXPECT_EQ(parsed.changed, parsed.normalised != QString::fromLatin1(c.typed)) << c.typed;
        EXPECT_EQ(parsed.cursor, parsed.normalised.size()) << c.typed;
        EXPECT_EQ(parsed.exact, c.exact) << c.typed;
    }
}

TEST(MacText, TheTokenAtTheCursorStaysAsTypedAndTheCursorStaysInIt)
{
    struct Case {
        const char *text;
        int cursor;
        int view;
        const char *normalised;
        int cursor_after;
        Bytes data;
    };
    // A token that the cursor touches is not split or stripped yet: "007" stays with the cursor at
    // 3, but the blank in "007 " ends it, giving "7 " and cursor 2. The last case types 13 digits
    // where 6 bytes take 12, so the extra digit goes and the cursor moves from 13 to 12.
    const Case cases[] = {
        {"0238", 4, MAC_HEX, "0238", 4, {0x02, 0x38}},
        {"0a1 b", 5, MAC_HEX, "0a 1 b", 6, {0x0A, 0x01, 0x0B}},
        {"02 3z8 60", 5, MAC_HEX, "02 38 60", 4, {0x02, 0x38, 0x60}},  // z typed between 3 and 8
        {"02 38 60", 3, MAC_HEX, "02 38 60", 3, {0x02, 0x38, 0x60}},
        {"0a1b ", 5, MAC_HEX, "0a 1b ", 6, {0x0A, 0x1B}},
        {"007", 3, MAC_DEC, "007", 3, {7}},
        {"007 ", 4, MAC_DEC, "7 ", 2, {7}},
        {"7 30 1", 3, MAC_DEC, "7 30 1", 3, {7, 30, 1}},
        {"0238600000011", 13, MAC_HEX, "023860000001", 12, {2, 0x38, 0x60, 0, 0, 1}},
    };
    for (const Case &c : cases) {
        const MacNumberText parsed = parseMacNumberText(QString::fromLatin1(c.text), c.view, 6, c.cursor, true);
        EXPECT_EQ(parsed.normalised, QString::fromLatin1(c.normalised)) << c.text;
        EXPECT_EQ(parsed.cursor, c.cursor_after) << c.text;
        EXPECT_EQ(parsed.data, c.data) << c.text;
    }
}

} // namespace
