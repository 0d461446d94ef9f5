#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;

// The progress window of a download: a message, a progress text and a bar.
// Frameless and application-modal. Every setter may be called from any
// thread; it reaches the widgets queued on the interface thread.
class UpdateDlg : public QWidget {
    Q_OBJECT
public:
    explicit UpdateDlg(QWidget *parent = nullptr);

    void show(const QString &message, const QString &progress_text);
    void setMegView(const QString &text);
    void setProgressMegView(const QString &text);
    void setProgressBarView(int maximum, int value);
    // Closes and deletes the window.
    void setExit();

    QLabel *megLabel() const { return meg_label_; }
    QLabel *progressLabel() const { return progress_label_; }
    QProgressBar *progressBar() const { return progress_bar_; }

private:
    template <typename Call>
    void post(Call call);

    QLabel *meg_label_;
    QLabel *progress_label_;
    QProgressBar *progress_bar_;
};
