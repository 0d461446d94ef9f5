// Automatic start in the window: one run per chip placement.

#include "dld_window.h"

#include "kestrel/kestrel2_codes.h"
#include "project/download_mode.h"

#include <QTreeWidget>

#include <atomic>

namespace {

class AutoStartInWindow : public DldWindowTest {
protected:
    // Link checks the monitor has sent so far.
    bool waitForLinkChecks(int more, int timeout_ms = 10000) const
    {
        const int until = link_checks + more;
        return QTest::qWaitFor([&] { return link_checks >= until; }, timeout_ms);
    }
    void attach(bool on)
    {
        prog->edit([on](sim::SimState &s) { s.chip_attached = on; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return gol->kestrel.isChipConnect() == on; }, 5000));
    }

    std::atomic<int> link_checks{0};
};

TEST_F(AutoStartInWindow, AFailingRunWithResetStartsOncePerChip)
{
    // At device time the programmer is still reporting after the failure, as a real one is.
    options.time_scale = 1;
    options.chip_attached = false;
    ASSERT_NO_FATAL_FAILURE(start());
    prog->setCommandHook([this](std::uint8_t code, const Bytes &, sim::SimState &) {
        if (code == CHECK_KESTREL_CMD)
            ++link_checks;
    });
    ASSERT_NO_FATAL_FAILURE(makeProject(DLD_KST_CHIP, {{0x0000, pattern(0x800)}}));
    Project &project = gol->edit_project;
    project.triad.setSelect(true);
    project.triad.setEnable(true);
    project.triad.setIndexSel(0, true);  // the programmer holds no triads: the run fails
    project.rst.setEnable(true);
    project.auto_start.setEnable(true);
    window->pjCtrl().resetProjectItemView();
    QSignalSpy overs(window, &ChipDownloadDlg::download_over);

    ASSERT_NO_FATAL_FAILURE(attach(true));
    ASSERT_TRUE(QTest::qWaitFor([&] { return overs.size() == 1; }, 10000));
    ASSERT_TRUE(settle());
    EXPECT_EQ(overs.front().front().toInt(), DOWNLOAD_FAILED);
    EXPECT_TRUE(logText().contains(QStringLiteral("KESTREL insufficient pre-stored triad!!!")));

    // The chip stays: polls go on and start nothing, and the tree takes clicks.
    ASSERT_TRUE(waitForLinkChecks(4));
    EXPECT_EQ(overs.size(), 1);
    EXPECT_FALSE(window->runCtrl().isBusy());
    QTreeWidget *widget = window->projectTreeWidget();
    const QRect reset = widget->visualItemRect(tree().row(ProjectControl::Row::rst));
    QTest::mouseClick(widget->viewport(), Qt::LeftButton, {}, QPoint(reset.left() + 8, reset.center().y()));
    EXPECT_FALSE(project.rst.getEnable());

    // Taken away and placed again, the next chip has its one run.
    ASSERT_NO_FATAL_FAILURE(attach(false));
    ASSERT_TRUE(waitForLinkChecks(3));  // absent for longer than a reset
    ASSERT_NO_FATAL_FAILURE(attach(true));
    EXPECT_TRUE(QTest::qWaitFor([&] { return overs.size() == 2; }, 10000));
}

} // namespace
