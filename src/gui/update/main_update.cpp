/*
 * Connects the self-update to the main window and to one progress window. SelfUpdate gets this
 * object as its view; most of its calls are posted to this object's event queue and run later on
 * the interface thread. The window's own update_dlg signals drive the same progress window through
 * direct handlers. update_dlg_ clears itself when that window is deleted, so each handler tests it
 * first.
 */
#include "update/main_update.h"

#include "frame/main_dlg.h"
#include "update/update_dlg.h"

#include "fun/function.h"
#include "gol.h"
#include "update/update_address.h"

#include <QMetaObject>

MainUpdate::Setup MainUpdate::Setup::fromWindow(const MainDlg &main)
{
    // The empty last member leaves the timeouts at their defaults.
    return {updateVersionAddress(main.toolSettings()), SelfInstall::running(), publisherPublicKey(), {}};
}

MainUpdate::MainUpdate(MainDlg &main, Setup setup) : QObject(&main), main_(main)
{
    setObjectName(QStringLiteral("main_update"));
    // This object is already a child of main here, so the loop has to skip it. findChildren
    // returns a list of its own, which deleting the children does not disturb.
    for (MainUpdate *other : main.findChildren<MainUpdate *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (other != this)
            delete other;
    }
    Gol &gol = main.gol();
    self_update_ = std::make_unique<SelfUpdate>(gol.version, gol.language, *this, setup.version_address,
                                                std::move(setup.install), setup.public_key, setup.timeouts);
    // The programmer firmware update shows its progress in the same window.
    connect(&main, &MainDlg::update_dlg_view, this, &MainUpdate::openUpdateDlg);
    connect(&main, &MainDlg::update_dlg_message, this, [this](const QString &message) {
        if (update_dlg_)
            update_dlg_->setMegView(message);
    });
    connect(&main, &MainDlg::update_dlg_progress, this, [this](int maximum, int value) {
        if (update_dlg_)
            update_dlg_->setProgressBarView(maximum, value);
    });
    connect(&main, &MainDlg::update_dlg_close, this, [this] {
        if (update_dlg_)
            update_dlg_->setExit();
    });
}

MainUpdate::~MainUpdate()
{
    // Calls still waiting in this object's queue are discarded with its QObject part, so none of
    // them runs on a destroyed object.
    self_update_.reset();
}

MainUpdate &MainUpdate::of(MainDlg &main)
{
    // The constructor makes the object a direct child of main, which is where this search looks;
    // the window also deletes it as its parent.
    if (auto *existing = main.findChild<MainUpdate *>(QString(), Qt::FindDirectChildrenOnly))
        return *existing;
    return *new MainUpdate(main, Setup::fromWindow(main));
}

template <typename Call>
void MainUpdate::post(Call call)
{
    // Queued even when the caller is on the interface thread, so call runs after post has
    // returned. It must therefore capture its arguments by value.
    QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
}

void MainUpdate::openUpdateDlg(const QString &message, const QString &progress_text)
{
    // Closing also deletes the old window, as it has WA_DeleteOnClose; update_dlg_ is then pointed
    // at the new one.
    if (update_dlg_)
        update_dlg_->close();
    update_dlg_ = new UpdateDlg(&main_);
    update_dlg_->show(message, progress_text);
}

void MainUpdate::setToMessageView(MessageRequest request)
{
    // Through this object, not the window's own queue: while it is being
    // destroyed it waits for the update's threads and takes no more calls.
    post([this, request = std::move(request)]() mutable { main_.setToMessageView(std::move(request)); });
}

void MainUpdate::sendUpdateDlgView(const QString &message, const QString &progress_text)
{
    post([this, message, progress_text] { openUpdateDlg(message, progress_text); });
}

void MainUpdate::setProgressMegView(const QString &text)
{
    post([this, text] {
        if (update_dlg_)
            update_dlg_->setProgressMegView(text);
    });
}

void MainUpdate::setProgressBarView(int maximum, int value)
{
    post([this, maximum, value] {
        if (update_dlg_)
            update_dlg_->setProgressBarView(maximum, value);
    });
}

void MainUpdate::setUpdateDlgClose()
{
    post([this] {
        if (update_dlg_)
            update_dlg_->setExit();
    });
}

void MainUpdate::explorerViewFile(const QString &path)
{
    // Not posted, unlike the other view calls: it runs on the caller's thread.
    Function::explorerViewFile(path);
}

void MainUpdate::closeForReplacement()
{
    post([this] {
        // Cleared before close(), because the window's close handling runs inside that call.
        main_.save_config = false;
        main_.close();
    });
}
