/*
 * Checks the exact HTML that LogControl builds from text pieces, colours, bold flags and a heading
 * kind. The fixture hands it a callback that stores each line in a vector and a clock that returns
 * a plain variable, so a test moves time by adding to that variable and then compares whole
 * strings. Texts fetched by key come from a small two-language table that the fixture loads before
 * the test body runs. Numbering and elapsed time both count from the start of a record, so most
 * tests call setStartRecord first.
 */
#include "chip/log_control.h"

#include "language/language_ctrl.h"

#include <gtest/gtest.h>

namespace {

struct Captured {
    QString html;
    bool clear;
    // The defaulted comparison lets EXPECT_EQ compare a whole vector of captured lines at once.
    bool operator==(const Captured &) const = default;
};

// GoogleTest finds this printer by argument-dependent lookup, so it must stay in the same
// namespace as Captured; without it a failed comparison would not show the HTML as text.
void PrintTo(const Captured &c, std::ostream *os)
{
    *os << (c.clear ? "clear " : "") << c.html.toStdString();
}

const QString kHead1 = "<b><font color=#0000ff size=4>1. </font></b>";
const QString kDetail0 = "<font color=#ff6400>: => </font>";

class Log : public ::testing::Test {
protected:
    Log()
    {
        language.load(QVariantMap{
            {"ret_success", QStringList{QString::fromUtf8("成功！"), "Success!"}},
            {"ret_fail", QStringList{QString::fromUtf8("失败！"), "Failure!"}},
            {"del_pj", QStringList{QString::fromUtf8("删除项目"), "Delete project"}},
        });
        // Mode 1 picks the second string of each list, so the tests expect the English texts until
        // one switches to mode 0.
        language.setMode(1);
    }

    QString last() const { return lines.empty() ? QString() : lines.back().html; }

    // Members are initialised in declaration order, so language, now and lines must stay above
    // log, which takes the language object and callbacks that use the other two.
    LanguageControl language;
    double now = 1000.0;
    std::vector<Captured> lines;
    LogControl log{[this](const QString &html, bool clear) { lines.push_back({html, clear}); }, language,
                   [this] { return now; }};
};

TEST_F(Log, StepHeadingsNumberedPerRecord)
{
    log.setStartRecord();
    for (int i = 0; i < 3; ++i)
        log.setLogView({"Step"}, {}, {}, LOG_HEAD_STEP);
    // A new record sets the step number back to 1, which is why the fourth line carries the same
    // prefix as the first.
    log.setStartRecord();
    log.setLogView({"Again"}, {}, {}, LOG_HEAD_STEP);

    const QString step = "<b><font color=#000000 size=4>Step</font></b>";
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].html, kHead1 + step);
    EXPECT_EQ(lines[1].html, "<b><font color=#0000ff size=4>2. </font></b>" + step);
    EXPECT_EQ(lines[2].html, "<b><font color=#0000ff size=4>3. </font></b>" + step);
    EXPECT_EQ(lines[3].html, kHead1 + "<b><font color=#000000 size=4>Again</font></b>");
}

TEST_F(Log, LineComposition)
{
    const struct {
        const char *what;
        QStringList texts;
        std::vector<HtmlColor> colors;
        std::vector<bool> bolds;
        int head;
        QString want;
    } cases[] = {
        {"heading forces size 4 and bold", {"Erase", " chip"}, {COLOR_HEAD, COLOR_FAIL}, {false, false}, 1,
         kHead1 + "<b><font color=#0000ff size=4>Erase</font></b><b><font color=#c80000 size=4> chip</font></b>"},
        {"missing colours are black", {"a", "b", "c"}, {COLOR_LABEL}, {}, 0,
         "<font color=#323232 size=3>a</font><font color=#000000 size=3>b</font>"
         "<font color=#000000 size=3>c</font>"},
        {"bold flags of plain pieces", {"x", "y"}, {}, {true}, 0,
         "<b><font color=#000000 size=3>x</font></b><font color=#000000 size=3>y</font>"},
        {"detail depth 0", {"Number: ", "3"}, {COLOR_LABEL}, {}, 2,
         kDetail0 + "<font color=#323232 size=3>Number: </font><font color=#000000 size=3>3</font>"},
        {"detail depth 2", {"v"}, {}, {}, 4,
         "<font color=#ff6400>: ----=> </font><font color=#000000 size=3>v</font>"},
        {"empty piece adds nothing", {"", "z"}, {COLOR_FAIL}, {true}, 0, "<font color=#000000 size=3>z</font>"},
        {"negative head is plain", {"p"}, {}, {}, -1, "<font color=#000000 size=3>p</font>"},
        {"text is not escaped", {"<a&b>"}, {}, {}, 0, "<font color=#000000 size=3><a&b></font>"},
    };
    for (const auto &c : cases) {
        // Restarting the record for each case keeps the heading case at number 1 wherever it
        // stands in the table.
        log.setStartRecord();
        log.setLogView(c.texts, c.colors, c.bolds, c.head);
        EXPECT_EQ(last(), c.want) << c.what;
    }
}

TEST_F(Log, EmptyLineAppendsNothing)
{
    log.setLogView({"", ""}, {COLOR_FAIL}, {true});
    log.setLogView({});
    EXPECT_TRUE(lines.empty());
    // The detail arrow counts as content, so an empty piece that produced nothing above now yields
    // a line holding just the prefix.
    log.setLogView({""}, {}, {}, LOG_HEAD_DETAIL);
    EXPECT_EQ(lines, (std::vector<Captured>{{kDetail0, false}}));
}

TEST_F(Log, ElapsedTimeTail)
{
    log.setLogView({"t"}, {}, {}, 0, true); // before any record: starts it
    EXPECT_EQ(last(), "<font color=#000000 size=3>t</font><font color=#646464> (0s)</font>");

    // Seconds are rounded to three decimals and trailing zeros are dropped: 61.2346 becomes
    // 61.235, 2.0 becomes 2 and 0.0004 becomes 0.
    const struct {
        double after;
        const char *shown;
    } cases[] = {{2.5, "2.5"}, {1.25, "1.25"}, {0.5, "0.5"}, {2.0, "2"}, {0.0004, "0"}, {61.2346, "61.235"}};
    for (const auto &c : cases) {
        log.setStartRecord();
        now += c.after;
        log.setLogView({}, {}, {}, 0, true);
        EXPECT_EQ(last(), QString("<font color=#646464> (%1s)</font>").arg(c.shown)) << c.after;
    }
}

TEST_F(Log, KeyLinesAndResults)
{
    log.setStartRecord();
    log.setLogKeyView("del_pj", COLOR_HEAD, false, LOG_HEAD_STEP);
    now += 1.5;
    log.setLogResult(true);
    // The clock has not moved since the previous result, so both result lines show 1.5s; the depth
    // argument 1 only lengthens the arrow.
    log.setLogResult(false, 1);
    language.setMode(0);
    log.setLogKeyView("ret_fail", COLOR_FAIL, true);
    // An unknown key adds no line, so the five calls above leave four entries.
    log.setLogKeyView("no_such_key");

    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].html, kHead1 + "<b><font color=#0000ff size=4>Delete project</font></b>");
    EXPECT_EQ(lines[1].html, kDetail0 + "<font color=#00c800 size=3>Success!</font><font color=#646464> (1.5s)</font>");
    EXPECT_EQ(lines[2].html, "<font color=#ff6400>: --=> </font><font color=#c80000 size=3>Failure!</font>"
                             "<font color=#646464> (1.5s)</font>");
    EXPECT_EQ(lines[3].html, QString::fromUtf8("<b><font color=#c80000 size=3>失败！</font></b>"));
}

TEST_F(Log, ClearHandsEmptyTextWithFlag)
{
    log.clear();
    EXPECT_EQ(lines, (std::vector<Captured>{{"", true}}));
}

} // namespace
