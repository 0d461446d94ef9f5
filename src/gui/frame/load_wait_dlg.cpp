/*
 * Runs a load function on a worker thread behind a small frameless dialog and hands the outcome to
 * a callback on the dialog's own thread. Starting the worker and reporting back are joined by a
 * queued signal: the worker emits load_overd, and loadOver joins the thread, runs the callback and
 * closes the dialog. A load that throws counts as a failed one.
 */
#include "load_wait_dlg.h"

#include "widgets/metro_circle_progress.h"

#include <QLabel>
#include <QVBoxLayout>

#include <exception>
#include <utility>

LoadWaitDlg::LoadWaitDlg(QWidget *parent, const QString &text, LoadFunction load, Callback callback)
    : QDialog(parent, Qt::SplashScreen | Qt::FramelessWindowHint),
      label_(new QLabel(text, this)),
      progress_(new MetroCircleProgress(this)),
      load_(std::move(load)),
      callback_(std::move(callback))
{
    setObjectName(QStringLiteral("LoadWaitDlg"));
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(200, 60);
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);

    label_->setFont(textFont());
    label_->setStyleSheet(QStringLiteral("color:rgb(0,138,184);"));
    label_->setAlignment(Qt::AlignCenter);
    layout->addWidget(label_);

    progress_->setRadius(4);
    progress_->setColor(QColor(138, 184, 0));
    layout->addWidget(progress_);

    // The signal is emitted on the worker thread. Queued, loadOver runs on the dialog's thread,
    // where it may touch widgets and join the worker without waiting on itself.
    connect(this, &LoadWaitDlg::load_overd, this, &LoadWaitDlg::loadOver, Qt::QueuedConnection);
}

QFont LoadWaitDlg::textFont()
{
    QFont font(QStringLiteral("Times New Roman"), 16);
    font.setBold(true);
    return font;
}

LoadWaitDlg::~LoadWaitDlg()
{
    if (worker_.joinable())
        worker_.join();
}

void LoadWaitDlg::show(const QString &text, LoadFunction load, Callback callback)
{
    if (!text.isEmpty())
        label_->setText(text);
    if (load)
        load_ = std::move(load);
    if (callback)
        callback_ = std::move(callback);
    show();
}

void LoadWaitDlg::show()
{
    // One load at a time: a second show while loading only shows the dialog.
    if (!load_ || worker_.joinable())
        return;
    setWindowModality(Qt::ApplicationModal);
    QDialog::show();
    // The worker gets its own copy of the load function, so replacing load_ through show during a
    // load does not disturb the one running.
    worker_ = std::thread([this, load = load_] {
        bool ok = false;
        try {
            ok = load();
        } catch (...) {
            ok = false;
        }
        emit load_overd(ok, QPrivateSignal());
    });
}

void LoadWaitDlg::loadOver(bool ok)
{
    // After the join worker_ is no longer joinable, which lets a later show start another load.
    if (worker_.joinable())
        worker_.join();
    if (callback_) {
        try {
            callback_(ok);
        } catch (...) {
        }
    }
    close();
}
