/*
 * Checks the log view that turns each message into one paragraph of a text edit, whichever thread
 * sends it. The tests call setLogView() from the interface thread and from a worker, then read the
 * widget's plain text. They cover the order of lines across threads, clearing, empty messages, and
 * scrolling that follows new lines only if the view was at its end.
 */
#include "support/gui_test.h"

#include "chip_dld/operation_log_view.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>

#include <memory>
#include <thread>

namespace {

class OperationLogViewTest : public GuiTest {
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        owner = std::make_unique<QPlainTextEdit>();
        // Small on purpose: the scrolling test needs 50 lines to overflow the height and give the
        // bar a range.
        owner->resize(300, 120);
        owner->show();
        log = new OperationLogView(owner.get());
    }
    QStringList lines() const { return edit().toPlainText().split(QLatin1Char('\n')); }
    QPlainTextEdit &edit() const { return *owner; }
    std::unique_ptr<QPlainTextEdit> owner;
    OperationLogView *log = nullptr;
};

TEST_F(OperationLogViewTest, OneParagraphPerLineInTheOrderTheyCame)
{
    log->setLogView(QStringLiteral("<font color=#0000ff>first</font>"), false);
    EXPECT_EQ(lines(), QStringList{"first"});
    std::thread worker([&] {
        for (int i = 0; i < 100; ++i)
            log->setLogView(QStringLiteral("<b>w%1</b>").arg(i), false);
    });
    worker.join();
    // The interface thread's own line follows what the worker sent before it.
    log->setLogView(QStringLiteral("last"), false);
    const QStringList shown = lines();
    // One line before the worker, 100 from it and one after: 1 + 100 + 1 = 102. No event loop runs
    // in between, so the last call itself must bring in what the worker left waiting.
    ASSERT_EQ(shown.size(), 102);
    EXPECT_EQ(edit().blockCount(), 102);
    EXPECT_EQ(shown[1], QStringLiteral("w0"));
    EXPECT_EQ(shown[100], QStringLiteral("w99"));
    EXPECT_EQ(shown[101], QStringLiteral("last"));
    // Rich text stays rich.
    EXPECT_EQ(edit().document()->firstBlock().begin().fragment().charFormat().foreground().color(), QColor(0, 0, 255));
}

TEST_F(OperationLogViewTest, ClearEmptiesFirstAndAnEmptyLineAddsNothing)
{
    log->setLogView(QStringLiteral("old"), false);
    std::thread worker([&] {
        // An empty message with the clear flag still clears; the empty one without it, two lines
        // on, must not leave a blank paragraph.
        log->setLogView(QString(), true);
        log->setLogView(QStringLiteral("new"), false);
        log->setLogView(QString(), false);
    });
    worker.join();
    // The interface thread adds no line of its own here, so the worker's messages arrive only
    // while events are processed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !edit().toPlainText().contains(QStringLiteral("old")); }, 2000));
    EXPECT_EQ(lines(), QStringList{"new"});
    // Clearing comes before the text of the same call, so the new line survives.
    log->setLogView(QStringLiteral("again"), true);
    EXPECT_EQ(lines(), QStringList{"again"});
}

TEST_F(OperationLogViewTest, FollowsTheEndOnlyWhenItWasThere)
{
    for (int i = 0; i < 50; ++i)
        log->setLogView(QStringLiteral("line %1").arg(i), false);
    QScrollBar *bar = edit().verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());

    // Anywhere off the end stands for an operator reading older lines; the next message must not
    // move the view.
    bar->setValue(3);
    log->setLogView(QStringLiteral("more"), false);
    EXPECT_EQ(bar->value(), 3);

    bar->setValue(bar->maximum());
    log->setLogView(QStringLiteral("and more"), false);
    EXPECT_EQ(bar->value(), bar->maximum());
}

} // namespace
