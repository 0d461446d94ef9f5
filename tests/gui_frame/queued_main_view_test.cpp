/*
 * Checks that calls made through a queued view reach the real view later, in order and on the
 * interface thread. A recording target notes each call and the thread it ran on, and the tests
 * then run the event loop to let the queued calls through. They also cover a question's callback
 * and a target destroyed while a call is still waiting.
 */
#include "frame/queued_main_view.h"

#include "support/gui_test.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QStringList>
#include <QThread>
#include <QTimer>

#include <memory>
#include <thread>

namespace {

// Records each call with the thread it ran on.
class ThreadView : public QObject, public MainView {
    Q_OBJECT
public:
    void setToMessageView(MessageRequest request) override
    {
        // The call is noted before the callback runs, so the record is complete by the time a
        // callback signals the test. Only mode Ok is answered with true.
        note(QStringLiteral("box:") + request.title);
        if (request.callback)
            request.callback(request.mode == MessageMode::Ok);
    }
    void sendStatusView(const QString &text) override { note(QStringLiteral("status:") + text); }
    void sendUpdateDlgView(const QString &m, const QString &p) override { note(QStringLiteral("open:") + m + p); }
    void setMegView(const QString &m) override { note(QStringLiteral("message:") + m); }
    void setProgressBarView(int maximum, int value) override
    {
        // The value is written before the maximum, the reverse of the parameter order: maximum 10
        // and value 3 give "bar:3/10".
        note(QStringLiteral("bar:%1/%2").arg(value).arg(maximum));
    }
    void setUpdateDlgClose() override { note(QStringLiteral("close")); }
    void seeHelpDoc() override { note(QStringLiteral("help")); }
    void openWithDefaultApp(const QString &path) override { note(QStringLiteral("app:") + path); }

    QStringList calls;
    bool all_on_interface_thread = true;

signals:
    void called();

private:
    void note(const QString &call)
    {
        // Once one call arrives on a thread other than the one this object belongs to, the flag
        // stays false, whatever later calls do.
        all_on_interface_thread = all_on_interface_thread && QThread::currentThread() == thread();
        calls << call;
        emit called();
    }
};

class QueuedMainViewTest : public GuiTest {};

TEST_F(QueuedMainViewTest, WorkerCallsArriveInOrderOnTheInterfaceThread)
{
    ThreadView target;
    // The target is the parent, so it deletes the queued view; the test must not.
    auto *queued = new QueuedMainView(target, &target);
    QSignalSpy spy(&target, &ThreadView::called);

    std::thread worker([queued] {
        MainView &view = *queued;
        view.sendStatusView(QStringLiteral("linked"));
        view.sendUpdateDlgView(QStringLiteral("m"), QStringLiteral("p"));
        view.setMegView(QStringLiteral("erasing"));
        view.setProgressBarView(10, 3);
        view.setUpdateDlgClose();
        view.seeHelpDoc();
        view.openWithDefaultApp(QStringLiteral("/tmp/a.txt"));
    });
    // After the join all seven calls have been made, and the worker can no longer touch the view
    // while the test reads the list.
    worker.join();
    // Nothing has run yet: the calls wait for the interface thread's loop.
    EXPECT_TRUE(target.calls.isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return target.calls.size() == 7; }, 2000));
    EXPECT_EQ(target.calls, (QStringList{"status:linked", "open:mp", "message:erasing", "bar:3/10", "close",
                                         "help", "app:/tmp/a.txt"}));
    EXPECT_TRUE(target.all_on_interface_thread);
}

TEST_F(QueuedMainViewTest, QuestionCallbackRunsOnTheInterfaceThreadAfterTheCallerReturned)
{
    ThreadView target;
    // Without a parent the view lives on the stack. It is declared after the target it refers to,
    // so it is destroyed first.
    QueuedMainView queued(target, nullptr);
    bool returned = false;
    bool answered_after_return = false;
    QThread *callback_thread = nullptr;

    MessageRequest request;
    request.title = QStringLiteral("Question");
    request.callback = [&](bool accepted) {
        // A direct call would run this while returned is still false and leave the flag false. The
        // request keeps its default mode, which has to be Ok for accepted to be true here.
        answered_after_return = returned && accepted;
        callback_thread = QThread::currentThread();
    };
    // From the interface thread itself: still queued.
    queued.setToMessageView(request);
    returned = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return callback_thread != nullptr; }, 2000));
    EXPECT_TRUE(answered_after_return);
    EXPECT_EQ(callback_thread, QThread::currentThread());
    EXPECT_EQ(target.calls, QStringList{"box:Question"});
}

TEST_F(QueuedMainViewTest, CallsQueuedWhenTheTargetGoesAreDropped)
{
    auto target = std::make_unique<ThreadView>();
    // The queued view is a child of the target, so the reset below destroys both while the call is
    // still waiting.
    auto *queued = new QueuedMainView(*target, target.get());
    int calls_after = 0;
    MessageRequest request;
    request.callback = [&](bool) { ++calls_after; };
    // Joining the temporary thread makes sure the call is queued before the target goes. Without
    // it the worker could use a deleted view.
    std::thread([queued, request] { queued->setToMessageView(request); }).join();
    target.reset();
    // Gives any surviving call the chance to run. The target's box method would invoke the
    // callback, so a count of zero shows that the call was dropped.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(calls_after, 0);
}

}  // namespace

#include "queued_main_view_test.moc"
