/*
 * Checks the download window's rules as plain function calls, with no window opened: the run
 * button's look, the offline-times field, the hex and decimal test fields, the progress percentage
 * and the choice of tree rows to refresh. Most tests walk a table of inputs and expected results,
 * and SCOPED_TRACE puts the current row's input into a failure message. For the tree refresh, a
 * recording tree stands in for the real control, so the result can be compared as a list of names.
 */
#include "chip_dld/chip_dld_rules.h"

#include "chip/chip_dld_run.h"
#include "chip_dld/project_tree_control.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

// While idle, hovering changes the colours but not the text key. While running, hovering also
// swaps the key from dlding to stop_dld, so the button names what a click would do.
TEST(ChipDldRules, RunButtonLookByStateAndHover)
{
    const struct {
        bool running;
        bool hovered;
        const char *key;
        const char *style;
    } cases[] = {
        {true, true, "stop_dld", "color: rgb(255, 255, 255);background-color: rgb(200, 0, 0);border-radius: 5px;"},
        {true, false, "dlding", "color: rgb(255, 100, 0);background-color: rgb(0, 200, 200);border-radius: 5px;"},
        {false, true, "pg_dld", "color: rgb(0, 180, 0);background-color: rgb(0, 255, 255);border-radius: 5px;"},
        {false, false, "pg_dld", "color: rgb(0, 0, 255);background-color: rgb(0, 200, 200);border-radius: 5px;"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        const RunButtonLook look = runButtonLook(c.running, c.hovered);
        EXPECT_STREQ(look.text_key, c.key);
        EXPECT_EQ(look.style, QString::fromLatin1(c.style));
    }
}

// Blank text waits, a whole number of up to seven digits is accepted, and anything else is taken
// back by dropping the last character typed. So "10000000" has one digit too many and goes back to
// "1000000", while "1 2" goes back to "1 " with its blank kept.
TEST(ChipDldRules, OfflineTimesTakesBackWhatMakesTheValueInvalid)
{
    using A = OfflineTimesEdit::Action;
    const struct {
        const char *text;
        A action;
        std::uint32_t value;
        const char *retype;
    } cases[] = {
        {"", A::Wait, 0, ""},
        {"   ", A::Wait, 0, ""},
        {"0", A::Accept, 0, ""},
        {"12", A::Accept, 12, ""},
        {" 42 ", A::Accept, 42, ""},
        {"9999999", A::Accept, 9999999, ""},
        {"12a", A::TakeBack, 0, "12"},
        {"10000000", A::TakeBack, 0, "1000000"},
        {"-1", A::TakeBack, 0, "-"},
        {"+5", A::TakeBack, 0, "+"},
        {"1 2", A::TakeBack, 0, "1 "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const OfflineTimesEdit edit = checkOfflineTimes(QString::fromLatin1(c.text));
        EXPECT_EQ(edit.action, c.action);
        // The value counts for accepted text and the retype for text taken back. In the other rows
        // those columns are fillers and are not compared.
        if (c.action == A::Accept) {
            EXPECT_EQ(edit.value, c.value);
        }
        if (c.action == A::TakeBack) {
            EXPECT_EQ(edit.retype, QString::fromLatin1(c.retype));
        }
    }
}

TEST(ChipDldRules, TestFieldsParseHexAndDecimal)
{
    // Digits are read as hex without a prefix, so "100" means 256, and surrounding blanks are
    // ignored.
    EXPECT_EQ(parseHexField(QStringLiteral("100")), 0x100u);
    EXPECT_EQ(parseHexField(QStringLiteral("ffffffff")), 0xFFFFFFFFu);
    EXPECT_EQ(parseHexField(QStringLiteral(" aB ")), 0xABu);
    for (const char *bad : {"", " ", "g", "12z", "-1"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(parseHexField(QString::fromLatin1(bad)));
    }
    EXPECT_EQ(parseDecimalField(QStringLiteral("0")), 0);
    EXPECT_EQ(parseDecimalField(QStringLiteral("42")), 42);
    // "1a" would be a good hex number but fails here, and a 0x prefix does not switch the decimal
    // field to hex.
    for (const char *bad : {"", "a", "1a", "0x1"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(parseDecimalField(QString::fromLatin1(bad)));
    }
}

TEST(ChipDldRules, ProgressIsWholePercent)
{
    // The percentage is rounded down: 2 of 3 is 66.7 and gives 66, and 4095 of 4096 gives 99, so
    // the bar does not claim 100 before the end. A maximum of zero or below gives 0 instead of a
    // division. In the last row, value times 100 would not fit a 32-bit int.
    const struct {
        int maximum;
        int value;
        int percent;
    } cases[] = {
        {0, 0, 0}, {100, 0, 0}, {0, 5, 0}, {-1, 5, 0}, {3, 1, 33}, {3, 2, 66}, {3, 3, 100},
        {4096, 4095, 99}, {0x7FFFFFFF, 0x7FFFFFFF, 100},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(progressPercent(c.maximum, c.value), c.percent);
    }
}

// Names every refresh it is asked for.
class RecordingTree : public ProjectTreeControl {
public:
    // Holds the names in call order. Since the test compares the whole list, an extra, missing or
    // misplaced refresh fails it.
    QStringList calls;

    void resetProjectItemView() override { calls << "all"; }
    void setPorjectView() override { calls << "project"; }
    void setDldMacSelect(bool) override {}
    void setDldTriadSelect(bool) override {}
    void setDldEncryptSelect(bool) override {}
    void saveProjectToFile() override {}
    void loadProjectFromFile() override {}
    bool openProjectFile(const QString &) override { return false; }
    void openProgramFile(const QString &) override {}
    bool canAddProgram() const override { return true; }
    void rightClicked(QTreeWidgetItem *) override {}
    void leftClicked(QTreeWidgetItem *, int) override {}
    void resetProjectNameView() override { calls << "name"; }
    void resetProgramView() override { calls << "programs"; }
    void resetEraseView() override { calls << "erase"; }
    void resetIndexProgramView(int index) override { calls << QStringLiteral("program %1").arg(index); }
    void resetMacView(bool all) override { calls << QStringLiteral("mac %1").arg(all); }
    void resetTriadView(bool all) override { calls << QStringLiteral("triad %1").arg(all); }
    void resetEncryptView() override { calls << "encrypt"; }
    void resetEncryptParamView(bool unfold) override { calls << QStringLiteral("encrypt params %1").arg(unfold); }
    void resetEncryptIgnoreView() override { calls << "encrypt ignore"; }
    void resetRstView() override { calls << "rst"; }
    void resetAutoView() override { calls << "auto"; }
    void resetDldModeView() override { calls << "mode"; }
    void resetOfflineView(bool all) override { calls << QStringLiteral("offline %1").arg(all); }
};

// A full refresh also renews the name, and an encrypt request renews three views in a fixed order.
// Where two bits are set, one request is served and the other is dropped, not queued.
TEST(ChipDldRules, TreeRefreshServesOneRowKindPerRequest)
{
    const struct {
        int flags;
        QStringList calls;
    } cases[] = {
        {nop_reflash, {}},
        {reflash_all, {"all", "name"}},
        {name_reflash, {"name"}},
        {program_reflash, {"programs"}},
        {erase_reflash, {"erase"}},
        {pg_reflash, {"program 3"}},
        {mac_reflash, {"mac 1"}},
        {triad_reflash, {"triad 1"}},
        {encrypt_reflash, {"encrypt", "encrypt params 1", "encrypt ignore"}},
        {rst_reflash, {"rst"}},
        {auto_reflash, {"auto"}},
        {dld_mode_reflash, {"mode"}},
        {offline_reflash, {"offline 1"}},
        // Only the lowest named bit is served.
        {mac_reflash | program_reflash, {"programs"}},
        {offline_reflash | rst_reflash, {"rst"}},
    };
    // A new tree for each row keeps the calls of earlier requests out of the comparison.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.flags);
        RecordingTree tree;
        // The index 3 shows up in the pg_reflash row alone, as "program 3"; the other rows expect
        // no trace of it.
        serveTreeRefresh(tree, c.flags, 3);
        EXPECT_EQ(tree.calls, c.calls);
    }
}

} // namespace
