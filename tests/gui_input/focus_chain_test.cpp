// The main window from the keyboard: Tab reaches every control in reading
// order, each control has a name a screen reader can read in both
// languages, and the run button starts from the keyboard.

#include "input_window.h"

#include <QComboBox>
#include <QTabWidget>

#include <map>

namespace {

using FocusChainTest = InputWindowTest;

TEST_F(FocusChainTest, TabReachesEveryControlInReadingOrderAndEachIsNamedInBothLanguages)
{
    ASSERT_NO_FATAL_FAILURE(startShown());
    ASSERT_NO_FATAL_FAILURE(activate());
    auto *tabs = child<QTabWidget>("tabWidget");
    // The name of each control in each language; a name from a caption changes with it.
    std::map<QWidget *, QStringList> names;
    for (const char *language : {"action_english", "action_chinese"}) {
        ASSERT_NO_FATAL_FAILURE(chooseLanguage(language));
        for (int tab = 0; tab < tabs->count(); ++tab) {
            if (!tabs->isTabVisible(tab))
                continue;
            tabs->setCurrentIndex(tab);
            SCOPED_TRACE(QStringLiteral("%1, tab %2").arg(QString::fromLatin1(language)).arg(tab).toStdString());
            const QList<QWidget *> walked = tabWalk(child<QComboBox>("cfgModeCBox"));
            for (QWidget *control : reachable(main.get()))
                EXPECT_TRUE(walked.contains(control)) << describe(control).toStdString() << " not reached";
            for (int i = 0; i < walked.size(); ++i) {
                QWidget *control = walked[i];
                EXPECT_TRUE(reachable(main.get()).contains(control)) << describe(control).toStdString();
                EXPECT_FALSE(readName(control).isEmpty()) << describe(control).toStdString() << " has no name";
                if (i > 0) {
                    EXPECT_TRUE(readsAfter(main.get(), walked[i - 1], control))
                        << describe(walked[i - 1]).toStdString() << " then " << describe(control).toStdString();
                }
                const QString name = control->accessibleName().isEmpty() ? readName(control) : control->accessibleName();
                if (!names[control].contains(name))
                    names[control] << name;
            }
        }
    }
    EXPECT_GE(names.size(), 20u);
    for (const auto &[control, seen] : names)
        EXPECT_EQ(seen.size(), 2) << describe(control).toStdString() << ": " << seen.join(" | ").toStdString();
}

TEST_F(FocusChainTest, FieldsAreNamedByTheCaptionsBesideThem)
{
    ASSERT_NO_FATAL_FAILURE(startShown({{"cfg_mode", 1}}));
    // The test functions tab as the password opens it; its captions are the same in both languages.
    child<QTabWidget>("tabWidget")->setTabVisible(DEBUG_TAB_INDEX, true);
    const struct {
        const char *control;
        const char *caption_key;
    } cases[] = {
        {"cfgFilePathLEdit", "cfg_f"},
        {"projectNumCBox", "pj_number"},
        {"offlineTimesLEdit", "off_times"},
        {"offlinePasswordLEdit", "off_password"},
        {"triadFilePathLEdit", "off_triad"},
        {"projectTreeWidget", "pj_dld_cfg"},
        {"cfgModeCBox", "dld_pj_cfg"},
        {"logPEdit", "log_file"},
    };
    for (const char *language : {"action_chinese", "action_english"}) {
        ASSERT_NO_FATAL_FAILURE(chooseLanguage(language));
        for (const auto &c : cases) {
            SCOPED_TRACE(c.control);
            EXPECT_EQ(child<QWidget>(c.control)->accessibleName(), text(c.caption_key));
        }
        EXPECT_EQ(child<QWidget>("addrLEdit")->accessibleName(), QStringLiteral("地址: 0x"));
        EXPECT_EQ(child<QWidget>("outVddCBox")->accessibleName(), QStringLiteral("电压"));
        EXPECT_EQ(child<QWidget>("qt_tabwidget_tabbar")->accessibleName(),
                  QStringList({text("kst_ctrl"), text("fun_ctrl"), text("off_triad"), QStringLiteral("测试功能")})
                      .join(QStringLiteral(", ")));
    }
}

TEST_F(FocusChainTest, RunButtonHasTheFirstFocusAndTheRunKeyPressesIt)
{
    options.report_delay_ms = 1;
    ASSERT_NO_FATAL_FAILURE(startShown());
    ASSERT_NO_FATAL_FAILURE(activate());
    auto *run = button("runCtrlBt");
    EXPECT_EQ(QApplication::focusWidget(), run);
    ASSERT_NO_FATAL_FAILURE(makeProject(DLD_CHIP, {{0x0000, pattern(0x4000, 3)}}));

    // Space on the focused button starts, and the run key stops once the
    // start is two seconds old, as a second press of the button does.
    QTest::keyClick(run, Qt::Key_Space);
    ASSERT_TRUE(window->runCtrl().isBusy());
    ASSERT_TRUE(waitForLog(QStringLiteral("The Program [")));
    clock_s += 1.0;
    QTest::keyClick(main.get(), ChipDownloadDlg::RUN_KEY);
    EXPECT_FALSE(window->runCtrl().isStop());
    clock_s += 1.5;
    QTest::keyClick(main.get(), ChipDownloadDlg::RUN_KEY);
    EXPECT_TRUE(window->runCtrl().isStop());
    ASSERT_TRUE(settle(10000));

    // The run key starts a run from anywhere in the window; drops wait for its end.
    child<QPlainTextEdit>("logPEdit")->setFocus();
    QSignalSpy over(window, &ChipDownloadDlg::download_over);
    QTest::keyClick(QApplication::focusWidget(), ChipDownloadDlg::RUN_KEY);
    ASSERT_TRUE(window->runCtrl().isBusy());
    const QString json = dir.filePath(QStringLiteral("line.json"));
    {
        QFile empty(json);
        ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    }
    EXPECT_FALSE(dropOn(main.get(), json));
    ASSERT_TRUE(over.wait(10000));
    ASSERT_TRUE(settle());
    EXPECT_EQ(resultText(), QStringLiteral("<font color=#00c800>Success!</font>"));
    EXPECT_TRUE(dropOn(main.get(), json));
}

} // namespace
