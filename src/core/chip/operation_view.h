#pragma once

#include <QString>

#include <functional>

// What the background operations may ask of the windows. Every method may be
// called from any thread: the GUI queues each call to its interface thread,
// the command-line front end writes to the terminal, tests record the calls.
// Implementations never block a worker for an operator's answer; an answer
// comes back through the request's callback.

// Buttons of a message box; the first one named is the accepting button.
enum class MessageMode {
    Ok = 0,
    YesNo = 1,
    OkCancel = 2,
};

// Icons of a message box; the numbers are the toolkit's own.
enum class MessageIcon {
    None = 0,
    Information = 1,
    Warning = 2,
    Critical = 3,
    Question = 4,
};

// One message box or question for the operator.
struct MessageRequest {
    QString title;
    MessageMode mode = MessageMode::Ok;
    MessageIcon icon = MessageIcon::None;
    QString text;         // main text, plain or HTML; not shown when empty
    QString informative;  // smaller text under it; not shown when empty
    // Called once with true when the accepting button closed the box (Yes in
    // YesNo, OK otherwise), false for any other way of closing it. Runs on the
    // interface thread, after the caller has returned; may be empty.
    std::function<void(bool accepted)> callback;
};

// A Yes/No question with its text in the warning colour, as every action that
// destroys data asks before it starts.
MessageRequest warningQuestion(const QString &title, const QString &text, std::function<void(bool yes)> callback);

// The answer of the project check mapped to the operator's words.
struct ProjectCheckMessage {
    bool ok = false;
    QString message;  // empty when ok
};

// Services of the main window: message boxes, the status line, the progress
// window of the programmer firmware update and the user's guide.
class MainView {
public:
    virtual ~MainView() = default;

    virtual void setToMessageView(MessageRequest request) = 0;
    // Replaces the status line with text (rich text allowed).
    virtual void sendStatusView(const QString &text) = 0;

    // Opens the firmware update progress window with a message and a progress text.
    virtual void sendUpdateDlgView(const QString &message, const QString &progress_text) = 0;
    virtual void setMegView(const QString &message) = 0;
    virtual void setProgressBarView(int maximum, int value) = 0;
    virtual void setUpdateDlgClose() = 0;

    // Opens the user's guide in the interface language.
    virtual void seeHelpDoc() = 0;
    // Opens a file with the application the desktop associates with it, so
    // the operator can read or correct it.
    virtual void openWithDefaultApp(const QString &path) = 0;
};

// The chip download window as its workers see it.
class OperationView : public MainView {
public:
    // Appends one rich-text line to the operation log view; clear empties
    // the view first. An empty html with clear only empties it.
    virtual void setLogView(const QString &html, bool clear) = 0;
    // Progress bar; the window shows whole percent of value / maximum.
    virtual void setProgressView(int maximum, int value) = 0;
    // A download run ended by itself: result 1 passed, 2 failed; refresh_flags
    // name the project tree rows to refresh.
    virtual void setDownloadOver(int result, int refresh_flags) = 0;
    // Refresh project tree rows named by refresh_flags.
    virtual void resetItemView(int refresh_flags, int parameter) = 0;
    // Maps a project check code to its message (code 0: passed).
    virtual ProjectCheckMessage checkProjectResult(int result) = 0;

    // The triad data file chosen in the window; empty path clears it.
    virtual void setTriadFile(const QString &path) = 0;
    // Directory of the last file chosen in one of the window's file dialogs.
    virtual QString getTempPathDir() = 0;
    virtual void saveTempPathDir(const QString &path) = 0;
    // Asks the operator for an existing file; empty when cancelled. Interface
    // thread only (it waits for the operator).
    virtual QString getOpenFileName(const QString &title, const QString &dir,
                                    const QString &filter) = 0;
};
