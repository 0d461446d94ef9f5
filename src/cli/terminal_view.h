#pragma once

#include "chip/operation_view.h"
#include "log_text.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

class LanguageControl;

// How the terminal answers and shows things.
struct TerminalOptions {
    bool json = false;         // collect lines for one JSON object per operation
    bool yes = false;          // every question answered Yes
    bool ask = false;          // questions asked on the terminal (standard input is one)
    bool color = false;        // log colours as ANSI escapes
    bool progress_bar = false; // a progress bar on standard error
    bool quiet = false;        // no steps and no notes: what steps found, results and errors only
    // Each step's heading and every tenth of its progress as a line on
    // standard error ("progress: ..."), for a log or a program that runs
    // the tool; also with json.
    bool progress_lines = false;
};

// The window of the command line: log lines go to standard output, messages,
// questions and the progress bar to standard error. Workers call it from their
// threads; message boxes are queued to the main thread, which answers them in
// pump() and runs their callbacks there, after the caller has returned.
class TerminalView : public OperationView {
public:
    // What one operation showed, for its report.
    struct Record {
        QStringList log;       // plain text lines
        QStringList messages;  // message boxes, plain text
        bool failed = false;   // a failure line, or an error or warning box
        bool declined = false; // a question was answered No by the policy
        std::optional<int> download_result;
        QString failed_step;   // the heading of the first step that failed
    };

    TerminalView(const LanguageControl &language, TerminalOptions options);

    // Runs the queued message boxes and their callbacks; main thread only.
    void pump();
    // Pumps until done() holds; done is polled every few milliseconds.
    void waitUntil(const std::function<bool()> &done);

    // Starts a new record; the previous one is returned.
    Record takeRecord();
    QString status() const;
    // Set once a firmware update question was answered Yes, until the
    // update's window closes.
    bool updateRunning() const { return update_running_; }
    bool updateDeclined() const { return update_declined_; }
    // The update question came up / the update's result was shown.
    bool updateOffered() const { return update_offered_; }
    // The update question as it was put, for the line that says why a command stopped.
    QString updateQuestion() const;
    bool updateDone() const { return update_done_; }
    // Answers the update question Yes whatever the other answers are.
    void setAcceptUpdate(bool accept) { accept_update_ = accept; }
    // The answer to the next question; none: by the usual policy.
    void answerNext(std::optional<bool> answer);

    // A line the command line writes itself, in the log's form.
    void note(const QString &html);
    // Log lines are recorded but not printed while hidden: a read whose
    // bytes go to a file does not print them.
    void hideLog(bool hidden) { log_hidden_ = hidden; }
    // Whether the lines after a step's result line are what the command
    // found (a chip's information, the bytes read), shown also when quiet.
    void showFindings(bool shown) { findings_ = shown; }
    // One clear line on standard error.
    static void error(const QString &text);

    // MainView
    void setToMessageView(MessageRequest request) override;
    void sendStatusView(const QString &text) override;
    void sendUpdateDlgView(const QString &message, const QString &progress_text) override;
    void setMegView(const QString &message) override;
    void setProgressBarView(int maximum, int value) override;
    void setUpdateDlgClose() override;
    void seeHelpDoc() override;
    void openWithDefaultApp(const QString &path) override;

    // OperationView
    void setLogView(const QString &html, bool clear) override;
    void setProgressView(int maximum, int value) override;
    void setDownloadOver(int result, int refresh_flags) override;
    // There is no project tree on the terminal.
    void resetItemView(int, int) override {}
    ProjectCheckMessage checkProjectResult(int result) override;
    // The triad file is named on the command line each time; nothing to keep.
    void setTriadFile(const QString &path) override;
    QString getTempPathDir() override;
    void saveTempPathDir(const QString &path) override;
    // The terminal has no file dialog: files are named on the command line,
    // so a request to pick one is cancelled.
    QString getOpenFileName(const QString &title, const QString &dir, const QString &filter) override;

private:
    bool answer(const MessageRequest &request, const QString &text);
    // A log line, or a note of the command line's own (never shown quiet).
    void logLine(const QString &html, bool note);
    void showMessage(const QString &text);
    void progress(int maximum, int value);
    void progressLine(const QString &text);
    void clearBarLocked();
    bool isFailureLine(const std::vector<TextPiece> &pieces) const;
    bool isSuccessLine(const std::vector<TextPiece> &pieces) const;

    const LanguageControl &language_;
    const TerminalOptions options_;

    mutable std::mutex mutex_;
    std::condition_variable queued_cv_;
    std::deque<MessageRequest> queue_;
    std::deque<std::optional<bool>> scripted_;
    Record record_;
    QString status_;
    QString temp_dir_;
    int bar_percent_ = -1;  // -1: no bar on the line
    int line_tenth_ = -1;   // the last tenth of progress given as a line in this step
    QString heading_;       // the last step heading of the log
    bool step_done_ = false;  // the step's result line has been shown
    QString update_question_;
    std::atomic<bool> log_hidden_{false};
    std::atomic<bool> findings_{false};
    std::atomic<bool> update_running_{false};
    std::atomic<bool> update_declined_{false};
    std::atomic<bool> update_offered_{false};
    std::atomic<bool> update_done_{false};
    std::atomic<bool> accept_update_{false};
};
