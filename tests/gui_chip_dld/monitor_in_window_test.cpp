/*
 * Checks how the window reacts to the programmer being plugged, unplugged and updated. The fixture
 * puts a firmware image into the working folder before the tool starts, so an outdated programmer
 * can be updated from it. One test follows the status line with current firmware. The other
 * declines the update, has the programmer found again, accepts, and checks that the operation
 * buttons do nothing until the update is over. Asked message boxes are gathered in one growing
 * list, so their indices run through the whole test.
 */
#include "dld_window.h"

#include "sim/firmware_image.h"

#include <QMessageBox>

namespace {

// Only the second number is behind: 9 against the 10 in the status line's 2.0010.3860.3810. One
// lower part is enough to bring up the question.
const std::vector<int> OUTDATED{2, 9, 3860, 3810};

class MonitorInWindow : public DldWindowTest {
protected:
    void SetUp() override
    {
        DldWindowTest::SetUp();
        // The shipped firmware file, where the tool looks for it first.
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("res/file")));
        QFile file(dir.filePath(QStringLiteral("res/file/Kestrel2.1_bootloader_app.bin")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Built for the version the tool itself expects, so that after the update the programmer
        // counts as current and the question does not return.
        const Bytes image = sim::FirmwareImage::buildFile(Version().kestrel_version);
        file.write(reinterpret_cast<const char *>(image.data()), static_cast<qint64>(image.size()));
    }
    QString status() const { return main->statusLabel()->text(); }
    std::vector<MessageBox::Asked> boxes;
    bool waitForBoxes(std::size_t n)
    {
        // takeAsked() hands over the boxes asked since the last call, so each poll appends them to
        // the list. The wait ends at n boxes in total, not n new ones.
        return QTest::qWaitFor(
            [&] {
                for (auto &box : MessageBox::takeAsked())
                    boxes.push_back(std::move(box));
                return boxes.size() >= n;
            },
            10000);
    }
};

TEST_F(MonitorInWindow, StatusLineShowsTheProgrammerAndTheChip)
{
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(QTest::qWaitFor([&] { return status().contains(QStringLiteral("Chip Connect Success")); }, 5000));
    EXPECT_TRUE(status().contains(QStringLiteral("KESTREL Connect Success")));
    EXPECT_TRUE(status().contains(QStringLiteral("(V:2.0010.3860.3810)")));
    // Current firmware raises no question.
    EXPECT_TRUE(MessageBox::takeAsked().empty());

    prog->unplug();
    EXPECT_TRUE(QTest::qWaitFor([&] { return status().contains(QStringLiteral("KESTREL Connect Fail")); }, 5000));
    EXPECT_FALSE(gol->kestrel.isConnect());
}

TEST_F(MonitorInWindow, FirmwareUpdateKeepsEveryOperationOff)
{
    // Has to be set before start(), so that the first connection already finds the old version.
    options.firmware_version = OUTDATED;
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(makeProject(DLD_CHIP, {{0x0000, pattern(0x100)}}));
    // The first question is declined (a box closed without an answer).
    ASSERT_TRUE(waitForBoxes(1));
    EXPECT_EQ(boxes[0].title, QStringLiteral("Update the KESTREL program"));
    EXPECT_EQ(boxes[0].icon, QMessageBox::Question);
    EXPECT_EQ(boxes[0].text, text("kst_v_low"));
    EXPECT_EQ(boxes[0].answer, QMessageBox::NoButton);
    KestrelConnectCtrl *monitor = main->kst_ck_ctrl();
    EXPECT_FALSE(monitor->isUpdating());

    // Found anew, the question comes again; this time the update runs, slowly.
    monitor->setUpdateTiming({.window_wait_ms = 1, .jump_wait_ms = 1, .opened_wait_ms = 1,
                              .restart_wait_ms = 1, .retry_wait_ms = 5});
    // Lined up before the programmer comes back, because the question is answered as soon as it is
    // asked.
    MessageBox::setNextAnswer(QMessageBox::Yes);
    // Slows each report so that the update lasts long enough for the checks made in the middle of
    // it.
    prog->setReportDelay(1);
    prog->unplug();
    prog->plugIn();
    ASSERT_TRUE(QTest::qWaitFor([&] { return monitor->isUpdating(); }, 10000));
    EXPECT_TRUE(window->isBusy());
    // The progress window over the main window follows the update.
    const auto progressWindow = [&] { return main->findChild<QWidget *>(QStringLiteral("UpdateDlg")); };
    ASSERT_TRUE(QTest::qWaitFor([&] { return progressWindow() && progressWindow()->isVisible(); }, 10000));
    // Looks the window up afresh on each call and gives null when it is gone. qobject_cast passes
    // null through, so the polls below just try again.
    const auto part = [&](const char *name) -> QWidget * {
        QWidget *shown = progressWindow();
        return shown ? shown->findChild<QWidget *>(QString::fromLatin1(name)) : nullptr;
    };
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const auto *message = qobject_cast<QLabel *>(part("meg_label"));
            return message && message->text().contains(QStringLiteral("KESTREL program updating"));
        },
        10000));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const auto *bar = qobject_cast<QProgressBar *>(part("progress_bar"));
            return bar && bar->value() > 0;
        },
        10000));
    // Both clicks fall inside the update. The run control stays idle and the button keeps its
    // "Download" text, and the empty log checked later shows that neither click started anything.
    click("runCtrlBt");
    click("readChipInfoBt");
    EXPECT_FALSE(window->runCtrl().isBusy());
    EXPECT_EQ(button("runCtrlBt")->text(), QStringLiteral("Download"));

    ASSERT_TRUE(QTest::qWaitFor([&] { return !monitor->isUpdating(); }, 30000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !progressWindow() || !progressWindow()->isVisible(); }, 5000));
    // Three boxes by now: the declined question, the accepted one and the success message, which
    // is therefore boxes[2].
    ASSERT_TRUE(waitForBoxes(3));
    EXPECT_EQ(boxes[2].text, QStringLiteral("KESTREL program update success!"));
    EXPECT_EQ(state().firmwareVersions(), std::optional(Version().kestrel_version));
    EXPECT_TRUE(logText().isEmpty());
    prog->setReportDelay(0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return status().contains(QStringLiteral("(V:2.0010.3860.3810)")); }, 5000));
    EXPECT_FALSE(window->isBusy());
}

} // namespace
