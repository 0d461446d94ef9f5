#pragma once

#include <QDialog>
#include <QFont>

#include <functional>
#include <thread>

class QLabel;
class MetroCircleProgress;

// The small busy dialog over the main window while the start-up load runs on
// a thread of its own. The dialog's destruction waits for that thread, so the
// load never outlives what it loads into.
class LoadWaitDlg : public QDialog {
    Q_OBJECT
public:
    using LoadFunction = std::function<bool()>;
    using Callback = std::function<void(bool ok)>;

    explicit LoadWaitDlg(QWidget *parent, const QString &text = {}, LoadFunction load = {},
                         Callback callback = {});
    ~LoadWaitDlg() override;
    // The font of its text, to be loaded ahead of it.
    static QFont textFont();

    // Takes the given parameters (empty ones keep the previous), then, when a
    // load function is set, shows the dialog application-modal and starts the
    // load. Without a load function nothing is shown.
    void show(const QString &text, LoadFunction load = {}, Callback callback = {});
    void show();

    QLabel *label() const { return label_; }
    MetroCircleProgress *progress() const { return progress_; }

signals:
    void load_overd(bool ok, QPrivateSignal);

private:
    void loadOver(bool ok);

    QLabel *label_;
    MetroCircleProgress *progress_;
    LoadFunction load_;
    Callback callback_;
    std::thread worker_;
};
