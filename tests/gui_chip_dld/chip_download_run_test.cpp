#include "dld_window.h"

#include "chip/chip_dld_run.h"
#include "chip/fun_control.h"
#include "project/download_mode.h"

#include <QComboBox>
#include <QEvent>
#include <QHoverEvent>
#include <QCheckBox>

namespace {

class DownloadFromRunButton : public DldWindowTest {
protected:
    QString runText() const { return button("runCtrlBt")->text(); }
    // Idle alone is not enough, as the window may be idle before the result is shown. A stopped
    // run shows no result at all, so this would time out there and settle() is used instead.
    bool runEnded(int timeout_ms = 10000) const
    {
        return QTest::qWaitFor([&] { return !window->runCtrl().isBusy() && !resultText().isEmpty(); }, timeout_ms);
    }
    // The two programs differ in length and pattern, so swapping them would be noticed.
    const Bytes program_a = pattern(0x1800, 3);
    const Bytes program_b = pattern(0x300, 7);
};

class DownloadInMode : public DownloadFromRunButton, public ::testing::WithParamInterface<int> {};

TEST_P(DownloadInMode, WritesTheProgramsWhereTheModeSays)
{
    const int mode = GetParam();
    {
        ASSERT_NO_FATAL_FAILURE(start());
        // The first program covers 0x0000 to 0x17FF, well clear of the second at 0x4000.
        ASSERT_NO_FATAL_FAILURE(makeProject(mode, {{0x0000, program_a}, {0x4000, program_b}}));
        // A copy of the flash from before the run, needed to prove that DLD_KST leaves the chip
        // alone.
        const Bytes untouched = state().chip.flash();
        EXPECT_EQ(runText(), QStringLiteral("Download"));

        click("runCtrlBt");
        // Read straight after the click, without waiting, so the button must change at once and
        // not with the first report.
        EXPECT_EQ(runText(), QStringLiteral("Downloading ..."));
        EXPECT_EQ(button("runCtrlBt")->styleSheet(),
                  QStringLiteral("color: rgb(255, 100, 0);background-color: rgb(0, 200, 200);border-radius: 5px;"));
        ASSERT_TRUE(runEnded());

        EXPECT_EQ(resultText(), QStringLiteral("<font color=#00c800>Success!</font>"));
        EXPECT_EQ(runText(), QStringLiteral("Download"));
        EXPECT_EQ(progress(), 100);
        const QStringList lines = logLines();
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_EQ(lines.front(), QStringLiteral("1. Start detecting download project ..."));
        EXPECT_TRUE(lines.contains(QStringLiteral(": => Project Name: [Line A]")));
        EXPECT_FALSE(logText().contains(QStringLiteral("Failure!")));

        const sim::SimState s = state();
        // DLD_CHIP stores no project in the programmer. The other two modes leave one under number
        // 0 with both programs in it.
        if (mode == DLD_CHIP) {
            EXPECT_TRUE(s.store.projects().empty());
        } else {
            const sim::StoredProject *stored = s.store.find(0);
            ASSERT_NE(stored, nullptr);
            ASSERT_EQ(stored->data.size(), 2u);
            // Compares just the program's own length, so bytes stored after it do not matter.
            EXPECT_EQ(slice(stored->data[0], 0, program_a.size()), program_a);
            EXPECT_EQ(slice(stored->data[1], 0, program_b.size()), program_b);
        }
        if (mode == DLD_KST) {
            EXPECT_EQ(s.chip.flash(), untouched);
        } else {
            EXPECT_EQ(slice(s.chip.flash(), 0, program_a.size()), program_a);
            EXPECT_EQ(slice(s.chip.flash(), 0x4000, program_b.size()), program_b);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, DownloadInMode, ::testing::Values(DLD_KST_CHIP, DLD_KST, DLD_CHIP));

TEST_F(DownloadFromRunButton, FailedCheckShowsFailureAndTheCheckMessage)
{
    ASSERT_NO_FATAL_FAILURE(start());
    // An empty program list makes the run's check fail, which is the simplest way to a failure
    // result.
    ASSERT_NO_FATAL_FAILURE(makeProject(DLD_CHIP, {}));
    click("runCtrlBt");
    ASSERT_TRUE(runEnded());
    EXPECT_EQ(resultText(), QStringLiteral("<font color=#c80000>Failure!</font>"));
    EXPECT_TRUE(logText().contains(text("unsel_item"))) << logText().toStdString();
    EXPECT_EQ(runText(), QStringLiteral("Download"));
}

TEST_F(DownloadFromRunButton, StopHonouredOnlyTwoSecondsAfterTheStart)
{
    // About a second and a half of programming data at this pace.
    options.report_delay_ms = 1;
    ASSERT_NO_FATAL_FAILURE(start());
    const Bytes big = pattern(0x10000, 5);
    ASSERT_NO_FATAL_FAILURE(makeProject(DLD_CHIP, {{0x0000, big}}));

    click("runCtrlBt");
    ASSERT_TRUE(window->runCtrl().isBusy());
    ASSERT_TRUE(waitForLog(QStringLiteral("The Program [")));
    // Within two seconds a second press is taken for a double click.
    clock_s += 1.9;
    click("runCtrlBt");
    EXPECT_FALSE(window->runCtrl().isStop());
    EXPECT_EQ(runText(), QStringLiteral("Downloading ..."));

    clock_s += 0.2;
    click("runCtrlBt");
    EXPECT_TRUE(window->runCtrl().isStop());
    const int stopped_at = progress();
    // Idle at once, while the run still ends its packet.
    EXPECT_EQ(runText(), QStringLiteral("Download"));
    ASSERT_TRUE(settle(10000));
    EXPECT_TRUE(resultText().isEmpty());
    // The bar stays where the stop found it; the interrupted step's last
    // exchange had passed, and its line says so.
    EXPECT_EQ(progress(), stopped_at);
    EXPECT_FALSE(logText().contains(QStringLiteral("Failure!"))) << logText().toStdString();
    EXPECT_TRUE(logLines().back().startsWith(QStringLiteral(": => Success!"))) << logText().toStdString();
    EXPECT_NE(slice(state().chip.flash(), 0, big.size()), big);
    EXPECT_FALSE(gol->kestrel.isStop());

    // A clean run after the stopped one.
    prog->setReportDelay(0);
    click("runCtrlBt");
    EXPECT_EQ(progress(), 0);
    ASSERT_TRUE(runEnded());
    EXPECT_EQ(resultText(), QStringLiteral("<font color=#00c800>Success!</font>"));
    EXPECT_EQ(slice(state().chip.flash(), 0, big.size()), big);
    EXPECT_EQ(progress(), 100);
}

TEST_F(DownloadFromRunButton, NewRunStartsTheBarAtZeroAndReachesHundredAgain)
{
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(makeProject(DLD_CHIP, {{0x0000, pattern(0x100)}}));
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        click("runCtrlBt");
        // Matters in the second pass, where the bar still stood at 100 from the first run.
        EXPECT_EQ(progress(), 0);
        EXPECT_TRUE(resultText().isEmpty());
        ASSERT_TRUE(runEnded());
        EXPECT_EQ(progress(), 100);
    }
}

TEST_F(DownloadFromRunButton, HoverShowsStopWhileRunningAndDownloadWhenIdle)
{
    options.report_delay_ms = 1;
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(makeProject(DLD_CHIP, {{0x0000, pattern(0x4000)}}));
    QPushButton *run = button("runCtrlBt");
    // Sends the hover events straight to the button, so the test does not depend on where the real
    // mouse pointer is. Qt 6.3 added a constructor that takes the global position too.
    const auto hover = [&](QEvent::Type type) {
#if QT_VERSION >= QT_VERSION_CHECK(6, 3, 0)
        QHoverEvent event(type, QPointF(5, 5), QPointF(5, 5), QPointF(-1, -1));
#else
        QHoverEvent event(type, QPointF(5, 5), QPointF(-1, -1));
#endif
        QCoreApplication::sendEvent(run, &event);
    };
    hover(QEvent::HoverMove);
    EXPECT_EQ(run->text(), QStringLiteral("Download"));
    EXPECT_EQ(run->styleSheet(),
              QStringLiteral("color: rgb(0, 180, 0);background-color: rgb(0, 255, 255);border-radius: 5px;"));
    hover(QEvent::HoverLeave);
    EXPECT_EQ(run->styleSheet(),
              QStringLiteral("color: rgb(0, 0, 255);background-color: rgb(0, 200, 200);border-radius: 5px;"));

    click("runCtrlBt");
    // The pointer enters after the click, so the text must follow the hover during the run and
    // fall back to the running look when it leaves.
    hover(QEvent::HoverMove);
    EXPECT_EQ(run->text(), QStringLiteral("Stop"));
    EXPECT_EQ(run->styleSheet(),
              QStringLiteral("color: rgb(255, 255, 255);background-color: rgb(200, 0, 0);border-radius: 5px;"));
    hover(QEvent::HoverLeave);
    EXPECT_EQ(run->text(), QStringLiteral("Downloading ..."));
    ASSERT_TRUE(runEnded());
    EXPECT_EQ(run->text(), QStringLiteral("Download"));
}

TEST_F(DownloadFromRunButton, ConfigurationModeSnapsBackOnlyWhileTheRunIsBusy)
{
    options.report_delay_ms = 1;
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(makeProject(DLD_CHIP, {{0x0000, pattern(0x4000)}}));
    auto *mode = child<QComboBox>("cfgModeCBox");
    ASSERT_EQ(mode->currentIndex(), 0);

    click("runCtrlBt");
    // The selection jumps back to 0 within this call, and the current project still points to the
    // edited one, so the running download keeps its project.
    mode->setCurrentIndex(1);
    EXPECT_EQ(mode->currentIndex(), 0);
    EXPECT_EQ(window->cfgMode(), 0);
    EXPECT_EQ(gol->cur_project, &gol->edit_project);
    ASSERT_TRUE(runEnded());

    // A chip function does not hold the project.
    click("readChipInfoBt");
    // Makes sure the chip function is still busy, so that the change below really happens during a
    // job.
    ASSERT_TRUE(window->funCtrl().isBusy());
    mode->setCurrentIndex(1);
    EXPECT_EQ(window->cfgMode(), 1);
    EXPECT_EQ(gol->cur_project, &gol->cfg_project);
    EXPECT_EQ(gol->face_cfg.value<int>("cfg_mode", -1), 1);
    // Mode 1 works on the loaded configuration: saving gives way to loading, and the download
    // options and the chip menu are locked. Switching back to 0 has to undo all of this.
    EXPECT_TRUE(button("saveCfgToFileBt")->isHidden());
    EXPECT_FALSE(button("loadCfgBt")->isHidden());
    EXPECT_FALSE(child<QLineEdit>("cfgFilePathLEdit")->isHidden());
    EXPECT_FALSE(child<QCheckBox>("dldMacCBox")->isEnabled());
    EXPECT_FALSE(main->childFace()->menuCtrl()->chipEnabled());
    ASSERT_TRUE(settle());

    mode->setCurrentIndex(0);
    EXPECT_EQ(gol->cur_project, &gol->edit_project);
    EXPECT_FALSE(button("saveCfgToFileBt")->isHidden());
    EXPECT_TRUE(button("loadCfgBt")->isHidden());
    EXPECT_TRUE(child<QCheckBox>("dldMacCBox")->isEnabled());
    EXPECT_TRUE(main->childFace()->menuCtrl()->chipEnabled());
}

} // namespace

namespace {

TEST_F(DownloadFromRunButton, NewlyConnectedChipStartsTheRunWhenTheProjectAsks)
{
    // The chip has to be absent at the start, so that attaching it later counts as a new
    // connection.
    options.chip_attached = false;
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(makeProject(DLD_CHIP, {{0x0000, program_a}}));
    gol->edit_project.auto_start.setEnable(true);
    // Nothing is clicked here; attaching the chip is the sole trigger of the run.
    prog->edit([](sim::SimState &s) { s.chip_attached = true; });
    ASSERT_TRUE(runEnded());
    EXPECT_EQ(resultText(), QStringLiteral("<font color=#00c800>Success!</font>"));
    EXPECT_EQ(slice(state().chip.flash(), 0, program_a.size()), program_a);

    // Switched off, a newly connected chip starts nothing.
    gol->edit_project.auto_start.setEnable(false);
    prog->edit([](sim::SimState &s) { s.chip_attached = false; });
    // The removal must be seen before the chip is attached again. If both fell between two polls,
    // no new connection would be noticed and the test would prove nothing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !gol->kestrel.isChipConnect(); }, 5000));
    prog->edit([](sim::SimState &s) { s.chip_attached = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return gol->kestrel.isChipConnect(); }, 5000));
    // Once the poll that saw the chip has ended, a start would be on its way.
    main->kst_ck_ctrl()->setSuspend();
    main->kst_ck_ctrl()->setContinue();
    // Delivers a start that may be waiting in the event queue, so that the idle check below is
    // meaningful.
    QCoreApplication::processEvents();
    EXPECT_FALSE(window->runCtrl().isBusy());
    EXPECT_EQ(button("runCtrlBt")->text(), QStringLiteral("Download"));
}

} // namespace
