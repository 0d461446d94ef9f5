// The chip download window's split between the tools and the log, and where
// a failed run says why.

#include "dld_window.h"

#include "project/download_mode.h"
#include "support/recording_view.h"

#include <QSplitter>
#include <QSplitterHandle>

#include <algorithm>
#include <cmath>

namespace {

class RunLayout : public DldWindowTest {
protected:
    QSplitter *splitter() const { return child<QSplitter>("splitter"); }
    double logShare() const
    {
        const QList<int> sizes = splitter()->sizes();
        return double(sizes[1]) / (sizes[0] + sizes[1]);
    }
    // Drags the handle with the left button held, as a person does.
    void dragHandle(int dx) const
    {
        QSplitterHandle *handle = splitter()->handle(1);
        const QPoint at(handle->width() / 2, handle->height() / 2);
        QTest::mousePress(handle, Qt::LeftButton, {}, at);
        QMouseEvent move(QEvent::MouseMove, at + QPoint(dx, 0), handle->mapToGlobal(at + QPoint(dx, 0)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(handle, &move);
        QTest::mouseRelease(handle, Qt::LeftButton, {}, at + QPoint(dx, 0));
    }
};

TEST_F(RunLayout, TheLogHasThreePartsOfFiveAsTheWindowGrowsAndTheLeftSideStays)
{
    ASSERT_NO_FATAL_FAILURE(start());
    QWidget *left = child<QWidget>("leftWidget");
    // Two parts of five for the tools, never below what their widest row needs.
    for (const int width : {1000, 1400, 1900, 2400}) {
        main->resize(width, 900);
        const auto expected = [&] {
            const QList<int> sizes = splitter()->sizes();
            return std::max(left->minimumSizeHint().width(), int(0.4 * (sizes[0] + sizes[1]) + 0.5));
        };
        EXPECT_TRUE(QTest::qWaitFor([&] { return splitter()->sizes()[0] == expected(); }, 2000))
            << width << ": " << splitter()->sizes()[0] << " != " << expected();
    }
    EXPECT_NEAR(logShare(), 0.6, 0.01);
    dragHandle(-2000);
    EXPECT_GE(left->width(), left->minimumSizeHint().width());
    EXPECT_TRUE(button("runCtrlBt")->isVisible());
    EXPECT_GT(button("runCtrlBt")->width(), 100);
    // The share the operator dragged to is kept as the window grows.
    const double dragged = logShare();
    EXPECT_GT(dragged, 0.6);
    main->resize(2400, 1000);
    EXPECT_TRUE(QTest::qWaitFor([&] { return std::abs(logShare() - dragged) < 0.01; }, 2000)) << logShare();
}

TEST_F(RunLayout, AFailedRunSaysWhyUnderItsResultInEitherLanguage)
{
    struct Case {
        int language;
        const char *shown;
    };
    const Case cases[] = {
        {1, "Download the triad to the chip: KESTREL insufficient pre-stored triad!!!"},
        {0, "下载三元组到芯片: KESTREL 预存三元组不足！！！"},
    };
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(makeProject(DLD_CHIP, {{0x0000, pattern(0x800)}}));
    Project &project = gol->edit_project;
    project.triad.setSelect(true);
    project.triad.setEnable(true);
    project.triad.setIndexSel(0, true);
    QLabel *reason = child<QLabel>("runReasonLabel");
    for (const Case &c : cases) {
        gol->language.setMode(c.language);
        click("runCtrlBt");
        EXPECT_FALSE(reason->isVisible());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window->runCtrl().isBusy() && !resultText().isEmpty(); }, 10000));
        ASSERT_TRUE(settle());
        EXPECT_TRUE(reason->isVisible());
        EXPECT_EQ(RecordingView::plainText(reason->text()), QString::fromUtf8(c.shown));
        // Inside the left side, under the result.
        const QRect on_left = reason->geometry();
        EXPECT_LE(on_left.right(), child<QWidget>("leftWidget")->width());
        EXPECT_GE(on_left.top(), child<QLabel>("runRetLabel")->geometry().bottom());
    }
    // A passing run clears it.
    project.triad.setSelect(false);
    click("runCtrlBt");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->runCtrl().isBusy() && resultText().contains(text("ret_success")); }, 10000));
    EXPECT_FALSE(reason->isVisible());
}

} // namespace
