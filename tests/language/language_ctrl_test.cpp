/*
 * Exercises the language control: lookup by key and mode, replacing and extending the string
 * table, and notifying listeners. Most tests start from a fixture with the built-in catalogue
 * loaded in mode 0, change mode or tables, and read the result back through getStr. The mode is an
 * index into the names and into each row's texts, so a row must hold exactly as many texts as
 * there are names. Refused calls return false and leave mode, names and texts as they were.
 */
#include "language/language.h"
#include "language/language_ctrl.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QVariantList>
#include <QVariantMap>
#include <vector>

namespace {

// Builds the mapping of key to list of texts that load and load_append take. A key given twice
// would keep its last row, since insert replaces.
QVariantMap table(std::initializer_list<std::pair<const char *, QVariantList>> rows)
{
    QVariantMap t;
    for (const auto &row : rows)
        t.insert(row.first, row.second);
    return t;
}

// A control with the built-in catalogue loaded, as the application builds it.
struct LanguageControlLoaded : ::testing::Test {
    void SetUp() override { ASSERT_TRUE(language.load(languageStringTable())); }
    LanguageControl language;
};

} // namespace

TEST(LanguageControl, StartsEmptyInModeZero)
{
    const LanguageControl language;
    EXPECT_EQ(language.getMode(), 0);
    // The default names are there before any table is loaded, while lookups are still empty.
    EXPECT_EQ(language.getModeNames(), (QStringList{"简体中文", "English"}));
    EXPECT_EQ(language.getStr("download"), QString());
}

TEST_F(LanguageControlLoaded, LooksUpTheTextOfTheCurrentMode)
{
    EXPECT_EQ(language.getStr("download"), QStringLiteral("下载"));
    ASSERT_TRUE(language.setMode(1));
    // The expected text must equal the catalogue row character for character, and
    // language_string_test.cpp holds the same row, so a change to it touches both.
    EXPECT_EQ(language.getStr("download"), QStringLiteral("Dwonload"));
    EXPECT_EQ(language.getStr("init_err"), QStringLiteral("Init Error"));
    ASSERT_TRUE(language.setMode(0));
    EXPECT_EQ(language.getStr("download"), QStringLiteral("下载"));
}

TEST_F(LanguageControlLoaded, NopAndUnknownKeysGiveTheEmptyText)
{
    for (int mode : {0, 1}) {
        ASSERT_TRUE(language.setMode(mode));
        // NOP is a real row with empty texts, and a missing key gives the same result, so callers
        // can't tell the two apart by the text. "Download" is here because keys are
        // case-sensitive.
        for (const char *key : {"NOP", "no_such_key", "", "Download"})
            EXPECT_TRUE(language.getStr(key).isEmpty()) << key << " in mode " << mode;
    }
}

TEST_F(LanguageControlLoaded, SetModeAcceptsOnlyModesThatIndexAName)
{
    ASSERT_TRUE(language.setMode(1));
    // With two names the valid modes are 0 and 1, which makes 2 the first one past the end.
    for (int mode : {2, -1, 100}) {
        EXPECT_FALSE(language.setMode(mode)) << mode;
        EXPECT_EQ(language.getMode(), 1) << mode;
    }
    EXPECT_EQ(language.getStr("ok"), QStringLiteral("Ok"));
}

TEST_F(LanguageControlLoaded, InvalidTablesAreRefusedAndChangeNothing)
{
    ASSERT_TRUE(language.setMode(1));
    const QVariantList twoTexts{QString("甲"), QString("A")};
    const QVariant names = LanguageControl::defaultModeNames();
    // badTable: the table itself fails, so load_append must refuse it too.
    const struct { const char *what; QVariant table; QVariant names; bool badTable; } cases[] = {
        {"not a mapping", QVariantList{twoTexts}, names, true},
        {"empty mapping", QVariantMap(), names, true},
        {"row with three texts",
         table({{"a", twoTexts}, {"b", {QString("x"), QString("y"), QString("z")}}}), names, true},
        {"row with one text", table({{"a", {QString("x")}}}), names, true},
        {"row is not a list", QVariantMap{{"a", QString("x")}}, names, true},
        {"text is not a string", table({{"a", {QString("x"), 7}}}), names, true},
        {"names empty", table({{"a", {}}}), QVariantList(), false},
        {"names not a list", table({{"a", {QString("x")}}}), QString("English"), false},
        {"name not a string", table({{"a", twoTexts}}), QVariantList{QString("中文"), 1}, false},
    };
    for (const auto &c : cases) {
        // The refused load asks for mode 0 while mode 1 is current, so the check below would also
        // catch a load that took the mode before it validated the table.
        EXPECT_FALSE(language.load(c.table, c.names, 0)) << c.what;
        if (c.badTable) {
            EXPECT_FALSE(language.load_append(c.table)) << c.what;
        }
        EXPECT_EQ(language.getMode(), 1) << c.what;
        EXPECT_EQ(language.getModeNames(), LanguageControl::defaultModeNames()) << c.what;
        EXPECT_EQ(language.getStr("download"), QStringLiteral("Dwonload")) << c.what;
        EXPECT_TRUE(language.getStr("a").isEmpty()) << c.what;
    }
}

TEST_F(LanguageControlLoaded, LoadTakesTheModeOnlyWhenItIndexesAName)
{
    const QVariantMap small = table({{"greet", {QString("你好"), QString("Hello")}}});
    ASSERT_TRUE(language.setMode(1));

    // A mode that indexes no name does not make the load fail: 5 is ignored and mode 1 stays.
    EXPECT_TRUE(language.load(small, LanguageControl::defaultModeNames(), 5));
    EXPECT_EQ(language.getMode(), 1);
    EXPECT_EQ(language.getStr("greet"), QStringLiteral("Hello"));
    EXPECT_TRUE(language.getStr("download").isEmpty()) << "the old main table is replaced";

    EXPECT_TRUE(language.load(small, LanguageControl::defaultModeNames(), 0));
    EXPECT_EQ(language.getMode(), 0);
    EXPECT_EQ(language.getStr("greet"), QStringLiteral("你好"));
}

TEST_F(LanguageControlLoaded, LoadWithOtherNamesKeepsAModeThatStillIndexesAText)
{
    const QVariantList names{QString("简体中文"), QString("English"), QString("Deutsch")};
    ASSERT_TRUE(language.setMode(1));
    // Three names call for three texts per row. The -1 indexes nothing, so mode 1 is kept, and 2
    // is now a valid mode.
    ASSERT_TRUE(language.load(table({{"greet", {QString("你好"), QString("Hello"), QString("Hallo")}}}), names, -1));
    EXPECT_EQ(language.getModeNames(), (QStringList{"简体中文", "English", "Deutsch"}));
    EXPECT_EQ(language.getMode(), 1);
    EXPECT_TRUE(language.setMode(2));
    EXPECT_EQ(language.getStr("greet"), QStringLiteral("Hallo"));

    // Fewer names than the kept mode: the mode falls back to the first language rather than
    // leaving every lookup empty.
    ASSERT_TRUE(language.load(table({{"greet", {QString("Hallo")}}}), QVariantList{QString("Deutsch")}, 9));
    EXPECT_EQ(language.getMode(), 0);
    EXPECT_EQ(language.getStr("greet"), QStringLiteral("Hallo"));
    EXPECT_FALSE(language.setMode(1));
}

TEST_F(LanguageControlLoaded, AppendedRowsAreConsultedAfterTheMainTable)
{
    // JSON yields the same shape as table(): a map of string lists. Its download row clashes with
    // the main table on purpose, to show which one is read first.
    const QVariant extra = QJsonDocument::fromJson(R"({
        "download": ["不用", "not used"],
        "extra_key": ["附加", "Extra"]
    })").toVariant();
    ASSERT_TRUE(language.load_append(extra));
    ASSERT_TRUE(language.setMode(1));
    EXPECT_EQ(language.getStr("download"), QStringLiteral("Dwonload")) << "the main table wins";
    EXPECT_EQ(language.getStr("extra_key"), QStringLiteral("Extra"));

    // Appending a key again takes the newer row; other appended rows stay.
    ASSERT_TRUE(language.load_append(table({{"extra_key", {QString("新"), QString("Newer")}}})));
    EXPECT_EQ(language.getStr("extra_key"), QStringLiteral("Newer"));
    EXPECT_EQ(language.getStr("download"), QStringLiteral("Dwonload"));

    // Rows must match the current names: three texts are refused while two languages are loaded.
    EXPECT_FALSE(language.load_append(
        table({{"third", {QString("三"), QString("Three"), QString("Drei")}}})));
    EXPECT_TRUE(language.getStr("third").isEmpty());
}

TEST_F(LanguageControlLoaded, LoadEmptiesTheAppendedTable)
{
    ASSERT_TRUE(language.load_append(table({{"extra_key", {QString("附加"), QString("Extra")}}})));
    // Proves the appended row could be found before the load; without this the empty result
    // afterwards would show nothing.
    ASSERT_EQ(language.getStr("extra_key"), QStringLiteral("附加"));
    ASSERT_TRUE(language.load(languageStringTable()));
    EXPECT_TRUE(language.getStr("extra_key").isEmpty());
    EXPECT_EQ(language.getStr("download"), QStringLiteral("下载"));
}

TEST_F(LanguageControlLoaded, ListenersHearEveryChangeOfTheShownTexts)
{
    std::vector<int> heard;
    const int id = language.addChangeListener([&heard](int mode) { heard.push_back(mode); });

    EXPECT_TRUE(language.setMode(1));
    EXPECT_TRUE(language.setMode(1));   // same mode: nothing to refresh
    EXPECT_FALSE(language.setMode(3));  // refused
    EXPECT_FALSE(language.load(QVariantMap()));
    EXPECT_TRUE(language.load_append(table({{"extra_key", {QString("附加"), QString("Extra")}}})));
    EXPECT_TRUE(language.load(languageStringTable(), LanguageControl::defaultModeNames(), 0));
    // The first 1 comes from setMode and the second from load_append, which changes the texts but
    // not the mode. The 0 comes from the last load, which replaces table and mode together yet
    // calls the listener once. The repeated mode and both refused calls add nothing.
    EXPECT_EQ(heard, (std::vector<int>{1, 1, 0}));

    language.removeChangeListener(id);
    EXPECT_TRUE(language.setMode(1));
    EXPECT_EQ(heard.size(), 3u);
}

TEST_F(LanguageControlLoaded, AListenerMayRemoveItselfWhileBeingCalled)
{
    int calls = 0;
    // id is declared first and captured by reference because the listener needs the value that
    // addChangeListener returns only after the lambda exists.
    int id = -1;
    id = language.addChangeListener([&](int) {
        ++calls;
        language.removeChangeListener(id);
    });
    int otherCalls = 0;
    language.addChangeListener([&](int) { ++otherCalls; });
    EXPECT_TRUE(language.setMode(1));
    EXPECT_TRUE(language.setMode(0));
    EXPECT_EQ(calls, 1);
    // The second listener is still called in the round where the first removes itself, so a
    // removal during notification must not skip the listeners after it.
    EXPECT_EQ(otherCalls, 2);
}
