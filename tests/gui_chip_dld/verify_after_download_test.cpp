/*
 * Checks the optional step that reads the chip back after a download and compares it with the
 * project. The fixture starts a project with two programs and an advancing MAC, switches the menu
 * action, presses the run button and picks result lines out of the log. The tests cover a matching
 * chip, one altered between programming and reading, modes in which the step is left out, and a
 * stop in the middle of it. The simulator's command hook and report delay let a test act at the
 * moment the read-back begins.
 */
#include "dld_window.h"

#include "kestrel/kestrel2_codes.h"
#include "project/download_mode.h"

#include <QAction>
#include <QRegularExpression>

namespace {

constexpr std::uint32_t VERIFY_MAC_AT = 0x200;
// Ends in FE, so one step gives FF without a carry and checking the last byte is enough to see the
// advance.
const Bytes CHIP_MAC{0xA0, 0x01, 0x02, 0x03, 0x04, 0xFE};

// Programs in two sectors and a MAC in INFO that advances by one.
class VerifyAfterDownload : public DldWindowTest {
protected:
    // The MAC comes in with the settings and the programs are added afterwards by makeProject().
    // The closing check makes sure that the second step has not switched the MAC off.
    void startWithMac(int mode)
    {
        ASSERT_NO_FATAL_FAILURE(start({{"project",
                                        {{"name", "Line A"},
                                         {"mac",
                                          {{"select", true}, {"enable", true}, {"area", 1}, {"addr", VERIFY_MAC_AT},
                                           {"len", 6}, {"data", CHIP_MAC}, {"add", true}, {"sidx", 3},
                                           {"eidx", 5}, {"step", 1}}}}}}));
        ASSERT_NO_FATAL_FAILURE(makeProject(mode, {{0x0000, program_a}, {0x4000, program_b}}));
        ASSERT_TRUE(gol->edit_project.mac.isSelect() && gol->edit_project.mac.isEnable());
    }
    // Switches the menu's action the way the operator does.
    void chooseVerify(bool on)
    {
        QAction *verify = main->findChild<QAction *>(QStringLiteral("action_verify_dld"));
        ASSERT_NE(verify, nullptr);
        ASSERT_TRUE(verify->isEnabled() && verify->isCheckable());
        // trigger() toggles, so it is called only when the action is not yet in the wanted state.
        if (verify->isChecked() != on)
            verify->trigger();
        // The fallback is the opposite of the wanted value, so a setting that was never stored
        // fails here too.
        ASSERT_EQ(gol->face_cfg.value<bool>("verify_dld", !on), on);
    }
    QString run()
    {
        click("runCtrlBt");
        EXPECT_TRUE(QTest::qWaitFor([&] { return !window->runCtrl().isBusy() && !resultText().isEmpty(); }, 10000));
        // Delivers events still queued when the verdict appears, so that the log is complete for
        // the checks that follow.
        QCoreApplication::processEvents();
        return resultText();
    }
    // The result line of a range, as the command line's verify writes it.
    QString rangeLine(const QString &what) const
    {
        // The " [" ends the name, so "MAC" does not pick up other lines that merely begin with it.
        // With no such line the result is empty and the callers' endsWith() checks fail.
        for (const QString &line : logLines())
            if (line.startsWith(what + QStringLiteral(" [")))
                return line;
        return {};
    }

    const QString passed = QStringLiteral("<font color=#00c800>Success!</font>");
    const QString failed = QStringLiteral("<font color=#c80000>Failure!</font>");
    const QString heading = QStringLiteral("Read back the chip and verify");
    // 0x1800 bytes from 0 end at 0x17FF, well short of the second program at 0x4000, so wiping the
    // second leaves the first whole.
    const Bytes program_a = pattern(0x1800, 3);
    const Bytes program_b = pattern(0x300, 7);
};

class VerifyInMode : public VerifyAfterDownload, public ::testing::WithParamInterface<int> {};

TEST_P(VerifyInMode, ReadsBackProgramsAndTheMacTheChipWasGiven)
{
    ASSERT_NO_FATAL_FAILURE(startWithMac(GetParam()));
    ASSERT_NO_FATAL_FAILURE(chooseVerify(true));
    EXPECT_EQ(run(), passed);

    const QStringList lines = logLines();
    // Compared from the end because the step number stands in front of the heading.
    const auto at = std::find_if(lines.begin(), lines.end(), [&](const QString &line) { return line.endsWith(heading); });
    ASSERT_NE(at, lines.end()) << logText().toStdString();
    // The step is the run's last one, numbered like the others, and ends in its result line.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+\\. ")).match(*at).hasMatch()) << at->toStdString();
    EXPECT_TRUE(rangeLine(QStringLiteral("Program 1 ()")).startsWith(QStringLiteral("Program 1 () [flash 0x000000 - ")));
    EXPECT_TRUE(rangeLine(QStringLiteral("Program 1 ()")).endsWith(QStringLiteral(": matches")));
    EXPECT_TRUE(rangeLine(QStringLiteral("Program 2 ()")).startsWith(QStringLiteral("Program 2 () [flash 0x004000 - ")));
    EXPECT_TRUE(rangeLine(QStringLiteral("Program 2 ()")).endsWith(QStringLiteral(": matches")));
    // The chip's MAC, not the next one the project holds by now.
    EXPECT_EQ(rangeLine(QStringLiteral("MAC")), QStringLiteral("MAC [INFO 0x000200 - 0x6]: A0 01 02 03 04 FE matches"));
    EXPECT_TRUE(lines.contains(QStringLiteral("Verify: the chip holds the project")));
    EXPECT_FALSE(logText().contains(QStringLiteral("Failure!")));
    EXPECT_TRUE(lines.back().contains(QStringLiteral("Success!"))) << lines.back().toStdString();
    EXPECT_EQ(progress(), 100);
    // The project has already moved on to FF while the chip holds FE; comparing with the project's
    // current value would report a false difference.
    EXPECT_EQ(gol->edit_project.mac.getData().back(), 0xFF);
}

// Both modes program the chip. DLD_KST, which leaves the chip's flash alone, is covered by a
// separate test below.
INSTANTIATE_TEST_SUITE_P(ChipModes, VerifyInMode, ::testing::Values(DLD_KST_CHIP, DLD_CHIP));

TEST_F(VerifyAfterDownload, ChipChangedBehindTheToolsBackFailsTheRun)
{
    ASSERT_NO_FATAL_FAILURE(startWithMac(DLD_CHIP));
    ASSERT_NO_FATAL_FAILURE(chooseVerify(true));
    // The second program's sector is wiped once programming is over, as the
    // first chip read begins.
    std::atomic<int> wiped{0};
    prog->setCommandHook([&](std::uint8_t code, const Bytes &data, sim::SimState &s) {
        // The size is checked first because data[8] is read. The counter rises with each chip
        // read, but only the first one, which sees 0, erases; later reads find the chip as it was
        // left.
        if (code == READ_DATA_START_CMD && data.size() >= 9 && data[0] == GET_CHIP_FUN && data[8] == READ_CHIP
            && wiped++ == 0)
            s.chip.eraseSectors(0x4000, 0x300);
    });
    EXPECT_EQ(run(), failed);
    // The hook holds a reference to the local counter and must be gone before the test returns.
    prog->setCommandHook({});
    // Without this a hook that never matched could go unnoticed as the cause of a wrong result.
    EXPECT_GT(wiped.load(), 0);

    EXPECT_TRUE(rangeLine(QStringLiteral("Program 1 ()")).endsWith(QStringLiteral(": matches")));
    EXPECT_TRUE(rangeLine(QStringLiteral("Program 2 ()")).endsWith(QStringLiteral(": differs")))
        << logText().toStdString();
    // The MAC is still compared after a program has differed: one mismatch does not cut the
    // read-back short.
    EXPECT_TRUE(rangeLine(QStringLiteral("MAC")).endsWith(QStringLiteral(" matches")));
    const QStringList lines = logLines();
    EXPECT_TRUE(lines.contains(QStringLiteral("Verify: the chip does not hold the project")));
    EXPECT_TRUE(lines.back().contains(QStringLiteral("Failure!"))) << lines.back().toStdString();
    // The chip's MAC was used up all the same: the next chip gets the next one.
    EXPECT_EQ(gol->edit_project.mac.getData().back(), 0xFF);
}

TEST_F(VerifyAfterDownload, NoReadBackWhenSwitchedOffOrWhenOnlyTheProgrammerIsWritten)
{
    ASSERT_NO_FATAL_FAILURE(startWithMac(DLD_CHIP));
    ASSERT_NO_FATAL_FAILURE(chooseVerify(false));
    EXPECT_EQ(run(), passed);
    EXPECT_FALSE(logText().contains(heading));

    ASSERT_TRUE(gol->edit_project.dld_mode.setMode(DLD_KST));
    ASSERT_NO_FATAL_FAILURE(chooseVerify(true));
    // Taken after the first run has programmed the chip, so the comparison below shows that a
    // programmer-only run changes none of it.
    const Bytes untouched = state().chip.flash();
    EXPECT_EQ(run(), passed);
    EXPECT_FALSE(logText().contains(heading));
    EXPECT_EQ(state().chip.flash(), untouched);
}

TEST_F(VerifyAfterDownload, StopDuringTheReadBackEndsTheRunWithoutAVerdict)
{
    // About a second of reading back at this pace.
    options.report_delay_ms = 1;
    ASSERT_NO_FATAL_FAILURE(start());
    // 64 KiB, against 0x1800 and 0x300 elsewhere, to leave time for the stop.
    ASSERT_NO_FATAL_FAILURE(makeProject(DLD_CHIP, {{0x0000, pattern(0x10000, 5)}}));
    ASSERT_NO_FATAL_FAILURE(chooseVerify(true));
    click("runCtrlBt");
    // Waiting for the heading makes sure that the stop lands in the read-back and not in
    // programming.
    ASSERT_TRUE(waitForLog(heading, 10000));
    // Moves the fixture's clock on between the two presses instead of waiting in real time.
    clock_s += 2.1;
    click("runCtrlBt");
    EXPECT_TRUE(window->runCtrl().isStop());
    ASSERT_TRUE(settle(10000));
    // A stopped run shows neither success nor failure, and the log has no closing "Verify" line
    // either.
    EXPECT_TRUE(resultText().isEmpty());
    EXPECT_FALSE(logText().contains(QStringLiteral("Verify: the chip")));
    // The stop request must not outlive its run, or it would reach into the next one.
    EXPECT_FALSE(gol->kestrel.isStop());

    // The next run reads back in full.
    prog->setReportDelay(0);
    EXPECT_EQ(run(), passed);
    EXPECT_TRUE(logLines().contains(QStringLiteral("Verify: the chip holds the project")));
}

} // namespace
