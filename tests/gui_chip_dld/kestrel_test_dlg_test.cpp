/*
 * Checks the programmer's self-test dialog against a simulated programmer, and apart from that the
 * geometry of its connector drawing. SelfTestWindow opens the simulated device, records the mask
 * byte of the self-test commands that reach it and shows the dialog with a recording monitor. The
 * tests tick boxes, press start and compare the verdict, the drawing's state for the links, the
 * masks sent and the monitor's suspensions. Failures are injected as bits of self_test_failures,
 * numbered like the drawing's tests.
 */
#include "support/gui_test.h"
#include "support/recording_view.h"

#include "chip_dld/draw_kestrel_interface.h"
#include "chip_dld/kestrel_test_dlg.h"
#include "kestrel/kestrel2_codes.h"
#include "kestrel/kestrel2_control.h"
#include "sim/sim_backend.h"
#include "sim/sim_programmer.h"

#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace {

using Draw = DrawKestrelInterface;

// A simulated programmer with the self-test window over it.
struct SelfTestWindow {
    explicit SelfTestWindow(sim::SimOptions options = {})
        : prog(std::move(options)), kestrel(std::make_shared<sim::SimBackend>(prog))
    {
        // A constructor cannot use the ASSERT macros, so a failed open is recorded and
        // construction goes on.
        EXPECT_EQ(kestrel.kestrel.findAndOpen(), OPEN_SUCCESS);
        kestrel.setKestrel(true, true);
        // Byte 1 of a report is compared with the command and byte 3 is kept as the mask. The lock
        // pairs with sentMasks(), so the trace may be called from another thread than the test's.
        prog.setTrace([this](const std::uint8_t *report, std::size_t) {
            if (report[1] == SELF_TEST_CMD) {
                std::lock_guard lock(mutex);
                masks.push_back(report[3]);
            }
        });
        // The dialog has no parent, so this struct deletes it. The QPointer turns null if the
        // dialog deletes itself first.
        dlg = new KestrelTestDlg(nullptr, kestrel, monitor);
        dlg->show();
    }
    ~SelfTestWindow()
    {
        // The dialog works on kestrel, so it goes before the device is closed. Deleting null does
        // nothing, which covers a dialog that is already gone.
        delete dlg.data();
        kestrel.kestrel.close();
    }

    template <typename W>
    W *child(const char *name) const
    {
        W *widget = dlg->findChild<W *>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    QCheckBox *box(int bit) const
    {
        // findChildren() lists the boxes in child order, so this relies on the dialog creating
        // them in bit order; the first test checks that by their labels.
        const auto boxes = dlg->findChildren<QCheckBox *>();
        return boxes.at(bit);
    }
    // On the box's indicator: a check box takes clicks only on its indicator and text.
    void tick(int bit) const
    {
        QCheckBox *b = box(bit);
        QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(6, b->height() / 2));
    }
    QString result() const { return RecordingView::plainText(child<QLabel>("retLabel")->text()); }
    // Presses start and waits for the verdict.
    void runTest()
    {
        QTest::mouseClick(child<QPushButton>("startTestBt"), Qt::LeftButton);
        // Both halves matter: being idle is also the state before a run, and a text alone may be
        // left from an earlier one.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !dlg->isRunning() && !result().isEmpty(); }, 5000));
    }
    std::vector<int> sentMasks()
    {
        // The copy is made under the lock, so the caller can compare it while the trace goes on
        // appending.
        std::lock_guard lock(mutex);
        return masks;
    }

    // Declared before kestrel, whose backend is constructed from it.
    sim::SimProgrammer prog;
    Kestrel2Control kestrel;
    RecordingMonitor monitor;
    QPointer<KestrelTestDlg> dlg;
    std::mutex mutex;
    std::vector<int> masks;
};

class KestrelTestDlgTest : public GuiTest {};

TEST_F(KestrelTestDlgTest, WindowShowsTheTestsAndStartsWithAllSelected)
{
    SelfTestWindow w;
    EXPECT_EQ(w.dlg->windowTitle(), QStringLiteral("KESTREL2.0 测试"));
    EXPECT_EQ(w.dlg->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(w.dlg->size(), QSize(600, 400));
    const QStringList labels{
        QStringLiteral("外挂 Flash 测试"), QStringLiteral("UART 测试"),     QStringLiteral("I2C 测试"),
        QStringLiteral("<B5> - B6 测试"),  QStringLiteral("C3 - C4 测试"),  QStringLiteral("A2 - AD1 测试"),
        QStringLiteral("C2 - AD2 测试"),   QStringLiteral("6.5V/8.5V 输出"),
    };
    // Eight boxes, one per mask bit. The last one, the voltage output, has no link result, which
    // is why other loops stop at Draw::TestCount.
    for (int bit = 0; bit < 8; ++bit) {
        SCOPED_TRACE(bit);
        EXPECT_EQ(w.box(bit)->text(), labels[bit]);
        EXPECT_TRUE(w.box(bit)->isChecked());
        EXPECT_TRUE(w.dlg->drawing()->isEnabled(bit));
    }
    EXPECT_EQ(w.child<QPushButton>("startTestBt")->text(), QStringLiteral("开始测试"));
}

TEST_F(KestrelTestDlgTest, RunMarksEachLinkAsTheProgrammerReports)
{
    // The second case fails two links, so failed and passed marks must appear side by side in one
    // run.
    const struct {
        std::uint8_t failures;
        const char *verdict;
    } cases[] = {{0, "PASS"}, {(1 << Draw::Uart) | (1 << Draw::Pc2Ad2), "FAIL"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.verdict);
        sim::SimOptions options;
        options.self_test_failures = c.failures;
        SelfTestWindow w(options);
        ASSERT_NO_FATAL_FAILURE(w.runTest());

        EXPECT_EQ(w.result(), QString::fromLatin1(c.verdict));
        for (int test = 0; test < Draw::TestCount; ++test) {
            SCOPED_TRACE(test);
            EXPECT_EQ(w.dlg->drawing()->testState(test), (c.failures & (1 << test)) ? Draw::Failed : Draw::Passed);
        }
        // One run sends a single command: all eight boxes ticked give the mask 0xFF.
        EXPECT_EQ(w.sentMasks(), std::vector<int>{0xFF});
        // The monitor is suspended once for the run and must be released again by its end.
        EXPECT_EQ(w.monitor.suspends(), 1);
        EXPECT_FALSE(w.monitor.suspended());
        EXPECT_EQ(w.child<QPushButton>("startTestBt")->text(), QStringLiteral("开始测试"));
        EXPECT_TRUE(w.child<QPushButton>("clearBt")->isEnabled());

        // Clear forgets every mark and the verdict.
        QTest::mouseClick(w.child<QPushButton>("clearBt"), Qt::LeftButton);
        EXPECT_TRUE(w.result().isEmpty());
        for (int test = 0; test < Draw::TestCount; ++test)
            EXPECT_EQ(w.dlg->drawing()->testState(test), Draw::Untested);
    }
}

TEST_F(KestrelTestDlgTest, DrawingPaintsTicksAndCrossesWhereTheLinksAre)
{
    sim::SimOptions options;
    // With one failed link, the same image has to show a red mark and green ones.
    options.self_test_failures = 1 << Draw::Pc3Pc4;
    SelfTestWindow w(options);
    ASSERT_NO_FATAL_FAILURE(w.runTest());
    const QImage image = w.dlg->drawing()->grab().toImage();
    // Somewhere around the middle of a link its mark is painted in the verdict's colour.
    const auto markColour = [&](int test) {
        const QLine link = w.dlg->drawing()->linkOf(test);
        const QPoint middle = link.center();
        // The scan covers 17 by 19 pixels, 323 in all, and reaches further up than down from the
        // middle. A matching comparison adds 1 to its counter, and the thresholds accept shades
        // rather than one exact colour.
        int green = 0;
        int red = 0;
        for (int dx = -8; dx <= 8; ++dx)
            for (int dy = -12; dy <= 6; ++dy) {
                const QColor c = image.pixelColor(middle + QPoint(dx, dy));
                green += c.green() > 150 && c.red() < 80 && c.blue() < 80;
                red += c.red() > 150 && c.green() < 80 && c.blue() < 80;
            }
        return std::pair(green, red);
    };
    EXPECT_GT(markColour(Draw::Uart).first, 5);
    EXPECT_EQ(markColour(Draw::Uart).second, 0);
    EXPECT_GT(markColour(Draw::Pc3Pc4).second, 5);
    EXPECT_EQ(markColour(Draw::Pc3Pc4).first, 0);
    // The flash square is filled with its verdict.
    const QColor flash = image.pixelColor(w.dlg->drawing()->flashSquare().topLeft() + QPoint(3, 3));
    // Only the C3 - C4 link was made to fail, so the flash square has the colour of a pass. The
    // sample lies 3 pixels inside the corner, away from the edge.
    EXPECT_EQ(flash, QColor(0, 200, 0));
}

TEST_F(KestrelTestDlgTest, OnlyTheHighVoltageOutputAwaitsNoReports)
{
    SelfTestWindow w;
    // The boxes start ticked, so a click clears one. Clearing bits 0 to 6 of 0xFF leaves 0x80, the
    // voltage output alone.
    for (int bit = 0; bit < Draw::TestCount; ++bit)
        w.tick(bit);
    for (int bit = 0; bit < Draw::TestCount; ++bit)
        EXPECT_FALSE(w.dlg->drawing()->isEnabled(bit));
    ASSERT_NO_FATAL_FAILURE(w.runTest());
    EXPECT_EQ(w.result(), QStringLiteral("PASS"));
    EXPECT_EQ(w.sentMasks(), std::vector<int>{0x80});
    // No link was asked for, so the PASS verdict must not mark one as passed.
    for (int test = 0; test < Draw::TestCount; ++test)
        EXPECT_EQ(w.dlg->drawing()->testState(test), Draw::Untested);
}

TEST_F(KestrelTestDlgTest, UntickingATestAfterARunForgetsItsMark)
{
    SelfTestWindow w;
    ASSERT_NO_FATAL_FAILURE(w.runTest());
    ASSERT_EQ(w.dlg->drawing()->testState(Draw::I2c), Draw::Passed);
    w.tick(Draw::I2c);
    EXPECT_FALSE(w.dlg->drawing()->isEnabled(Draw::I2c));
    EXPECT_EQ(w.dlg->drawing()->testState(Draw::I2c), Draw::Untested);
    // Ticking the test again enables it but does not bring back the earlier mark.
    w.tick(Draw::I2c);
    EXPECT_TRUE(w.dlg->drawing()->isEnabled(Draw::I2c));
    EXPECT_EQ(w.dlg->drawing()->testState(Draw::I2c), Draw::Untested);
    // A disabled test takes no state.
    w.dlg->drawing()->setI2cEn(false);
    w.dlg->drawing()->setI2cState(Draw::Passed);
    EXPECT_EQ(w.dlg->drawing()->testState(Draw::I2c), Draw::Untested);
}

TEST_F(KestrelTestDlgTest, WithoutAProgrammerNothingIsSent)
{
    SelfTestWindow w;
    // The simulated device stays open; what changes is the state set on the control, and that
    // alone must stop the run.
    w.kestrel.setKestrel(false, false);
    ASSERT_NO_FATAL_FAILURE(w.runTest());
    EXPECT_EQ(w.result(), QStringLiteral("KESTREL2.0 Fail"));
    EXPECT_TRUE(w.sentMasks().empty());
    EXPECT_EQ(w.monitor.suspends(), 0);
}

TEST_F(KestrelTestDlgTest, ClosedDuringItsRunTheWindowStaysForTheResult)
{
    sim::SimOptions options;
    // Delayed reports keep the run going long enough for the checks below to see it unfinished.
    options.report_delay_ms = 30;
    SelfTestWindow w(options);
    QTest::mouseClick(w.child<QPushButton>("startTestBt"), Qt::LeftButton);
    ASSERT_TRUE(w.dlg->isRunning());
    EXPECT_FALSE(w.child<QPushButton>("clearBt")->isEnabled());
    EXPECT_EQ(w.child<QPushButton>("startTestBt")->text(), QStringLiteral("测试中 ..."));
    w.dlg->close();
    // Carries out a deletion that close() may have scheduled. Without this, the next check would
    // pass merely because the deletion was still pending.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(w.dlg.isNull());
    // Once the verdict is in, the closed window goes.
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.dlg.isNull(); }, 5000));
    // The monitor belongs to w, not to the dialog, so it can still be asked here.
    EXPECT_FALSE(w.monitor.suspended());
}

TEST(DrawKestrelInterface, ConnectorKeepsSixToTenAndIsCentred)
{
    // The boxes fit a 1 pixel margin with fractions dropped. For 400 x 400 the height is 398, the
    // width 398 * 6 / 10 = 238 and the left edge (400 - 238) / 2 = 81. For 100 x 400 the width is
    // 98, the height 98 * 10 / 6 = 163 and the top (400 - 163) / 2 = 118.
    const struct {
        QSize widget;
        QRect box;
    } cases[] = {
        {{400, 400}, {81, 1, 238, 398}},  // wide: full height
        {{100, 400}, {1, 118, 98, 163}},  // tall and narrow: full width, centred vertically
        {{60, 100}, {1, 1, 58, 98}},      // exactly 6 : 10
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.widget.width());
        EXPECT_EQ(DrawKestrelInterface::fitBox(c.widget), c.box);
    }
}

} // namespace
