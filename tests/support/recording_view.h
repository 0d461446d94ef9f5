#pragma once

// A window for tests: keeps everything the operations show and answers
// questions as the test scripted them. Thread-safe; workers may call it.

#include "chip/operation_view.h"
#include "chip/worker.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

class RecordingView : public OperationView {
public:
    // A message box as it was requested, and how it was answered.
    struct Message {
        QString title;
        MessageMode mode = MessageMode::Ok;
        MessageIcon icon = MessageIcon::None;
        QString text;
        QString informative;
        bool accepted = false;
    };

    // --- scripting -------------------------------------------------------

    // Answers for the next questions (YesNo and OkCancel boxes), in order.
    // A question without a scripted answer is declined; an OK box is always
    // accepted, it has no other button.
    void answerNext(bool accepted)
    {
        std::lock_guard lock(mutex_);
        answers_.push_back(accepted);
    }
    // The next file the open dialog returns (empty: cancelled).
    void setNextFileName(const QString &path)
    {
        std::lock_guard lock(mutex_);
        next_file_ = path;
    }
    // How checkProjectResult maps codes; by default 0 passes and any other
    // code fails with "check <code>".
    void setCheckMessages(std::function<ProjectCheckMessage(int)> map)
    {
        std::lock_guard lock(mutex_);
        check_map_ = std::move(map);
    }

    // --- OperationView ---------------------------------------------------

    void setToMessageView(MessageRequest request) override
    {
        bool accepted = true;
        {
            std::lock_guard lock(mutex_);
            if (request.mode != MessageMode::Ok) {
                accepted = !answers_.empty() && answers_.front();
                if (!answers_.empty())
                    answers_.pop_front();
            }
            messages_.push_back({request.title, request.mode, request.icon, request.text,
                                 request.informative, accepted});
            everything_ << request.title << request.text << request.informative;
        }
        changed_.notify_all();
        // The box is "closed" at once; the callback runs outside the lock so
        // that it may start an operation that reports back here.
        if (request.callback)
            request.callback(accepted);
    }
    void sendStatusView(const QString &text) override { record(status_, text); }
    void sendUpdateDlgView(const QString &message, const QString &progress_text) override
    {
        record(update_events_, QStringLiteral("open:") + message + QLatin1Char('|') + progress_text);
    }
    void setMegView(const QString &message) override
    {
        record(update_events_, QStringLiteral("message:") + message);
    }
    void setProgressBarView(int maximum, int value) override
    {
        record(update_events_, QStringLiteral("bar:%1/%2").arg(value).arg(maximum));
    }
    void setUpdateDlgClose() override { record(update_events_, QStringLiteral("close")); }
    void seeHelpDoc() override { record(opened_, QStringLiteral("help")); }
    void openWithDefaultApp(const QString &path) override { record(opened_, path); }

    void setLogView(const QString &html, bool clear) override
    {
        {
            std::lock_guard lock(mutex_);
            if (clear) {
                ++clears_;
                log_.clear();
            }
            if (!html.isEmpty()) {
                log_ << html;
                everything_ << html;
            }
        }
        changed_.notify_all();
    }
    void setProgressView(int maximum, int value) override
    {
        std::lock_guard lock(mutex_);
        progress_.emplace_back(maximum, value);
    }
    void setDownloadOver(int result, int refresh_flags) override
    {
        {
            std::lock_guard lock(mutex_);
            download_over_.emplace_back(result, refresh_flags);
        }
        changed_.notify_all();
    }
    void resetItemView(int refresh_flags, int parameter) override
    {
        std::lock_guard lock(mutex_);
        item_resets_.emplace_back(refresh_flags, parameter);
    }
    ProjectCheckMessage checkProjectResult(int result) override
    {
        std::function<ProjectCheckMessage(int)> map;
        {
            std::lock_guard lock(mutex_);
            map = check_map_;
        }
        if (map)
            return map(result);
        if (result == 0)
            return {true, {}};
        return {false, QStringLiteral("check %1").arg(result)};
    }
    void setTriadFile(const QString &path) override { record(triad_files_, path); }
    QString getTempPathDir() override
    {
        std::lock_guard lock(mutex_);
        return temp_dir_;
    }
    void saveTempPathDir(const QString &path) override
    {
        std::lock_guard lock(mutex_);
        temp_dir_ = path;
    }
    QString getOpenFileName(const QString &title, const QString &dir, const QString &filter) override
    {
        std::lock_guard lock(mutex_);
        file_dialogs_.push_back({title, dir, filter});
        return std::exchange(next_file_, QString());
    }

    // --- what was shown --------------------------------------------------

    // Log lines since the last clear, as HTML.
    QStringList logHtml() const
    {
        std::lock_guard lock(mutex_);
        return log_;
    }
    // Log lines since the last clear with the markup removed.
    QStringList logLines() const
    {
        QStringList lines;
        for (const QString &html : logHtml())
            lines << plainText(html);
        return lines;
    }
    QString logText() const { return logLines().join(QLatin1Char('\n')); }
    int clearCount() const
    {
        std::lock_guard lock(mutex_);
        return clears_;
    }
    std::vector<Message> messages() const
    {
        std::lock_guard lock(mutex_);
        return messages_;
    }
    QStringList statusTexts() const { return copy(status_); }
    // "open:<message>|<progress text>", "message:<text>", "bar:<value>/<maximum>", "close".
    QStringList updateEvents() const { return copy(update_events_); }
    // Paths opened with the default application; "help" for the user's guide.
    QStringList openedFiles() const { return copy(opened_); }
    QStringList triadFiles() const { return copy(triad_files_); }
    std::vector<std::pair<int, int>> progress() const
    {
        std::lock_guard lock(mutex_);
        return progress_;
    }
    std::vector<std::pair<int, int>> downloadOvers() const
    {
        std::lock_guard lock(mutex_);
        return download_over_;
    }
    std::vector<std::pair<int, int>> itemResets() const
    {
        std::lock_guard lock(mutex_);
        return item_resets_;
    }
    // Title, start directory and filter of each file dialog.
    std::vector<QStringList> fileDialogs() const
    {
        std::lock_guard lock(mutex_);
        return file_dialogs_;
    }
    // Every text ever shown (log lines, also cleared ones, boxes, status
    // line), for checks that a secret never appears.
    QString everything() const
    {
        std::lock_guard lock(mutex_);
        return everything_.join(QLatin1Char('\n'));
    }

    // Waits until a log line contains text; false after timeout_ms.
    bool waitForLog(const QString &text, int timeout_ms = 2000) const
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
            for (const QString &html : log_)
                if (plainText(html).contains(text))
                    return true;
            return false;
        });
    }

    static QString plainText(const QString &html)
    {
        static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
        QString text = html;
        return text.remove(tag);
    }

private:
    void record(QStringList &list, const QString &text)
    {
        {
            std::lock_guard lock(mutex_);
            list << text;
            everything_ << text;
        }
        changed_.notify_all();
    }
    QStringList copy(const QStringList &list) const
    {
        std::lock_guard lock(mutex_);
        return list;
    }

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::deque<bool> answers_;
    QString next_file_;
    std::function<ProjectCheckMessage(int)> check_map_;
    QStringList log_;
    int clears_ = 0;
    std::vector<Message> messages_;
    QStringList status_;
    QStringList update_events_;
    QStringList opened_;
    QStringList triad_files_;
    std::vector<std::pair<int, int>> progress_;
    std::vector<std::pair<int, int>> download_over_;
    std::vector<std::pair<int, int>> item_resets_;
    QString temp_dir_;
    std::vector<QStringList> file_dialogs_;
    QStringList everything_;
};

// A connection monitor for tests: counts suspends and resumes.
class RecordingMonitor : public ConnectSuspend {
public:
    void setSuspend() override
    {
        std::lock_guard lock(mutex_);
        ++suspends_;
        suspended_ = true;
    }
    void setContinue() override
    {
        std::lock_guard lock(mutex_);
        ++continues_;
        suspended_ = false;
    }
    int suspends() const
    {
        std::lock_guard lock(mutex_);
        return suspends_;
    }
    int continues() const
    {
        std::lock_guard lock(mutex_);
        return continues_;
    }
    bool suspended() const
    {
        std::lock_guard lock(mutex_);
        return suspended_;
    }

private:
    mutable std::mutex mutex_;
    int suspends_ = 0;
    int continues_ = 0;
    bool suspended_ = false;
};
