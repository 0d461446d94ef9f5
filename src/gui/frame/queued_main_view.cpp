/*
 * Carries MainView calls from the calling thread to the target's side. Each override packs its
 * arguments into a lambda that owns them and hands it to post(), which queues it on this object's
 * event loop; there the lambda runs against target_. Calls from one thread arrive in the order
 * they were made.
 */
#include "queued_main_view.h"

#include <QMetaObject>

#include <utility>

QueuedMainView::QueuedMainView(MainView &target, QObject *parent) : QObject(parent), target_(target)
{
}

template <typename Call>
void QueuedMainView::post(Call call)
{
    // Queued even on the interface thread: a caller never sees its own
    // request's callback run before it has returned.
    QMetaObject::invokeMethod(
        this,
        [this, call = std::move(call)]() mutable { call(target_); },
        Qt::QueuedConnection);
}

void QueuedMainView::setToMessageView(MessageRequest request)
{
    // The lambda is mutable because a const capture could not be moved on into the view.
    post([request = std::move(request)](MainView &view) mutable { view.setToMessageView(std::move(request)); });
}

void QueuedMainView::sendStatusView(const QString &text)
{
    // Captured by value, as the caller's string may be gone when the lambda runs.
    post([text](MainView &view) { view.sendStatusView(text); });
}

void QueuedMainView::sendUpdateDlgView(const QString &message, const QString &progress_text)
{
    post([message, progress_text](MainView &view) { view.sendUpdateDlgView(message, progress_text); });
}

void QueuedMainView::setMegView(const QString &message)
{
    post([message](MainView &view) { view.setMegView(message); });
}

void QueuedMainView::setProgressBarView(int maximum, int value)
{
    post([maximum, value](MainView &view) { view.setProgressBarView(maximum, value); });
}

void QueuedMainView::setUpdateDlgClose()
{
    post([](MainView &view) { view.setUpdateDlgClose(); });
}

void QueuedMainView::seeHelpDoc()
{
    post([](MainView &view) { view.seeHelpDoc(); });
}

void QueuedMainView::openWithDefaultApp(const QString &path)
{
    post([path](MainView &view) { view.openWithDefaultApp(path); });
}
