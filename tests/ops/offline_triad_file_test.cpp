/*
 * Checks the text side of triad loading: splitting a file into lines, classing a line as triad,
 * blank or invalid, masking a line for display, and parsing a list of lines up to the first error.
 * The tests share one sample of 52 hex digits, which stand for 26 bytes, so each accepted spelling
 * must end in the same byte list.
 */
#include "chip/offline_triad_file.h"

#include <gtest/gtest.h>

namespace {

const QString kDigits = QStringLiteral("A1B2C3D4E5F6" "01020304" "00112233445566778899AABBCCDDEEFF");

Bytes expectedTriad()
{
    return {0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6, 0x01, 0x02, 0x03, 0x04, 0x00, 0x11, 0x22,
            0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
}

// Cuts the digits into pairs from the left, so "A1B2" with a space gives "A1 B2". An odd count
// would leave a single character as the last piece.
QString spacedPairs(const QString &digits, QChar separator)
{
    QStringList pairs;
    for (int i = 0; i < digits.size(); i += 2)
        pairs << digits.mid(i, 2);
    return pairs.join(separator);
}

TEST(TriadLine, KindsOfLines)
{
    using Kind = TriadLine::Kind;
    // Spaces and commas are dropped even inside a byte, while a tab next to digits makes the line
    // invalid. White space alone is blank, but commas alone are an error. What remains must be
    // exactly 52 hex digits.
    const struct {
        const char *what;
        QString line;
        Kind kind;
    } cases[] = {
        {"digits in a row", kDigits, Kind::Triad},
        {"lower case", kDigits.toLower(), Kind::Triad},
        {"byte pairs spaced", spacedPairs(kDigits, QLatin1Char(' ')), Kind::Triad},
        {"byte pairs with commas", spacedPairs(kDigits, QLatin1Char(',')), Kind::Triad},
        {"fields with commas", kDigits.left(12) + "," + kDigits.mid(12, 8) + "," + kDigits.mid(20), Kind::Triad},
        {"surrounding spaces and commas", QStringLiteral("  ,") + kDigits + QStringLiteral(", "), Kind::Triad},
        {"trailing tab", kDigits + QStringLiteral("\t"), Kind::Invalid},
        {"empty", QString(), Kind::Blank},
        {"only white space", QStringLiteral(" \t "), Kind::Blank},
        {"50 digits", kDigits.left(50), Kind::Invalid},
        {"54 digits", kDigits + QStringLiteral("00"), Kind::Invalid},
        {"odd digit count", kDigits + QStringLiteral("0"), Kind::Invalid},
        {"0x prefix", QStringLiteral("0x") + kDigits, Kind::Invalid},
        {"tab separated comment", kDigits + QStringLiteral("\tdevice 1"), Kind::Invalid},
        {"non-hex letter", kDigits.left(51) + QStringLiteral("G"), Kind::Invalid},
        {"pair split by a space", kDigits.left(1) + QStringLiteral(" ") + kDigits.mid(1), Kind::Triad},
        {"only commas", QStringLiteral(",,,"), Kind::Invalid},
    };
    for (const auto &c : cases) {
        const TriadLine parsed = parseTriadLine(c.line);
        EXPECT_EQ(parsed.kind, c.kind) << c.what;
        if (c.kind == Kind::Triad)
            EXPECT_EQ(parsed.triad, expectedTriad()) << c.what;
        else
            EXPECT_TRUE(parsed.triad.empty()) << c.what;
    }
}

TEST(TriadLine, SplitsOnEveryLineEnding)
{
    EXPECT_EQ(splitTriadLines(QStringLiteral("a\nb\r\nc\rd")),
              (QStringList{"a", "b", "c", "d"}));
    // The first \n closes "a" and the next three endings each close an empty line, since \n\r is
    // not one ending. The final \n adds no empty line after "b".
    EXPECT_EQ(splitTriadLines(QStringLiteral("a\n\n\r\rb\n")), (QStringList{"a", "", "", "", "b"}));
    EXPECT_TRUE(splitTriadLines(QString()).isEmpty());
}

TEST(TriadLine, MaskHidesEverythingAfterTheFirstTwentyDigits)
{
    const QString spaced = spacedPairs(kDigits, QLatin1Char(' '));
    const QString masked = maskTriadLine(QStringLiteral("  ") + spaced + QStringLiteral("\tx"));
    // Twenty digits are ten pairs, and each pair with its space takes three characters, hence
    // left(30). Leading blanks go, the spacing inside the secret is kept, and the text from the
    // tab on stays.
    EXPECT_EQ(masked, spaced.left(30) + spacedPairs(QString(32, QLatin1Char('*')), QLatin1Char(' ')) +
                          QStringLiteral("\tx"));
    // Fewer digits than the shown part: nothing to hide.
    EXPECT_EQ(maskTriadLine(QStringLiteral("12 34 zz")), QStringLiteral("12 34 zz"));
}

TEST(TriadFile, LinesCountBlankOnesAndStopAtTheFirstError)
{
    const QStringList good{kDigits, QString(), spacedPairs(kDigits, QLatin1Char(',')), QStringLiteral("  ")};
    std::vector<std::pair<int, int>> progress;
    const TriadParse all = parseTriadLines(good, [&](int total, int line) { progress.emplace_back(total, line); });
    EXPECT_FALSE(all.error_line);
    EXPECT_EQ(all.triads, (std::vector<Bytes>{expectedTriad(), expectedTriad()}));
    EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{4, 1}, {4, 2}, {4, 3}, {4, 4}}));

    // The two blank lines count, so the bad line is number 4, as a text editor would show it. The
    // valid line after it must not change that.
    const TriadParse bad = parseTriadLines({kDigits, QString(), QString(), kDigits.left(50), kDigits});
    EXPECT_EQ(bad.error_line, 4);

    const TriadParse blank = parseTriadLines({QString(), QStringLiteral(" ")});
    EXPECT_FALSE(blank.error_line);
    EXPECT_TRUE(blank.triads.empty());
}

}  // namespace
