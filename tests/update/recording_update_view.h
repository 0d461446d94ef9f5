/*
 * Stands in for the update's window and keeps a log of what the update shows. Messages go into one
 * list and dialog events into another, both in the order of the calls, while questions take their
 * answers from a queue filled beforehand by answerNext. A single mutex guards all three, and the
 * getters return copies, so a test can look at them while the update is still running.
 */
#pragma once

// The self-update's view for tests: keeps what is shown, answers questions
// as the test scripted them (a question without an answer is declined).
// Thread-safe: the update's threads call it.

#include "update/self_update.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

class RecordingUpdateView : public UpdateView {
public:
    struct Message {
        QString title;
        MessageMode mode = MessageMode::Ok;
        MessageIcon icon = MessageIcon::None;
        QString text;
        QString informative;
    };

    // Forgets everything shown and every answer left.
    void reset()
    {
        std::lock_guard lock(mutex_);
        answers_.clear();
        messages_.clear();
        events_.clear();
    }
    void answerNext(bool yes)
    {
        std::lock_guard lock(mutex_);
        answers_.push_back(yes);
    }
    std::vector<Message> messages() const
    {
        std::lock_guard lock(mutex_);
        return messages_;
    }
    // "open:message|text", "label:text", "bar:value/maximum", "close",
    // "reveal:path", "close tool", in order.
    QStringList events() const
    {
        std::lock_guard lock(mutex_);
        return events_;
    }
    // Waits until an event starting with prefix has been shown.
    bool waitForEvent(const QString &prefix, std::chrono::milliseconds limit)
    {
        std::unique_lock lock(mutex_);
        // Looks through the whole log since the last reset, so an event recorded before the call
        // counts at once. False means the limit ran out. Messages are no events and can't be
        // waited for here.
        return changed_.wait_for(lock, limit, [&] {
            for (const QString &event : events_)
                if (event.startsWith(prefix))
                    return true;
            return false;
        });
    }
    QStringList eventsStarting(const QString &prefix) const
    {
        // The prefix is escaped to match literally. "close" also finds "close tool".
        return events().filter(QRegularExpression("^" + QRegularExpression::escape(prefix)));
    }

    void setToMessageView(MessageRequest request) override
    {
        bool accepted = true;
        {
            std::lock_guard lock(mutex_);
            messages_.push_back({request.title, request.mode, request.icon, request.text, request.informative});
            // Only questions use up an answer. A plain Ok message counts as accepted and leaves
            // the queue as it is.
            if (request.mode != MessageMode::Ok) {
                accepted = !answers_.empty() && answers_.front();
                if (!answers_.empty())
                    answers_.pop_front();
            }
        }
        // Called after the lock is released: the callback may call this view again, which would
        // deadlock on the mutex if it were still held.
        if (request.callback)
            request.callback(accepted);
    }
    void sendUpdateDlgView(const QString &message, const QString &progress_text) override
    {
        record("open:" + message + "|" + progress_text);
    }
    void setProgressMegView(const QString &text) override { record("label:" + text); }
    // The value is logged before the maximum, the reverse of the parameters: (100, 10) gives
    // "bar:10/100".
    void setProgressBarView(int maximum, int value) override { record(QString("bar:%1/%2").arg(value).arg(maximum)); }
    void setUpdateDlgClose() override { record("close"); }
    void explorerViewFile(const QString &path) override { record("reveal:" + path); }
    void closeForReplacement() override { record("close tool"); }

private:
    void record(const QString &event)
    {
        {
            std::lock_guard lock(mutex_);
            events_ << event;
        }
        // Notified after unlocking, so a woken waiter can take the mutex right away.
        changed_.notify_all();
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<bool> answers_;
    std::vector<Message> messages_;
    QStringList events_;
};
