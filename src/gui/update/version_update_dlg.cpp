/*
 * Checks the server's version and offers its package for download or installation. showAndCheck
 * fills in the captions, shows the dialog and starts the query, whose answer is posted back to
 * setCheckResult. That method stores the package and enables the buttons, which hand the package
 * to SelfUpdate::startUpdate. A download that is only kept ends in downloadOnlyResult; an
 * installation reports nothing back to this dialog.
 */
#include "update/version_update_dlg.h"

#include "frame/main_dlg.h"
#include "update/main_update.h"

#include "fun/function.h"
#include "gol.h"
#include "widgets/accessible_names.h"
#include "widgets/window_helpers.h"

#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

versionUpdateDlg::versionUpdateDlg(MainUpdate &update)
    : QDialog(&update.mainDlg()),
      main_update_(update),
      meg_label_(new QLabel(this)),
      info_label_(new QLabel(this)),
      download_btn_(new QPushButton(this)),
      update_btn_(new QPushButton(this)),
      cancel_btn_(new QPushButton(this))
{
    setObjectName(QStringLiteral("versionUpdateDlg"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::ApplicationModal);
    setWindowIcon(window_helpers::resIcon(update.mainDlg().gol().res, QStringLiteral("logo")));
    resize(400, 120);
    setFont(QFont(QStringLiteral("Times New Roman"), 10));

    meg_label_->setObjectName(QStringLiteral("meg_label"));
    info_label_->setObjectName(QStringLiteral("info_label"));
    info_label_->setFrameShape(QFrame::Box);
    info_label_->setTextFormat(Qt::RichText);
    info_label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    info_label_->setWordWrap(true);
    download_btn_->setObjectName(QStringLiteral("download_btn"));
    update_btn_->setObjectName(QStringLiteral("update_btn"));
    cancel_btn_->setObjectName(QStringLiteral("cancel_btn"));
    // Both actions need package_, which is filled only by a successful check, so the buttons start
    // disabled.
    download_btn_->setEnabled(false);
    update_btn_->setEnabled(false);
    connect(download_btn_, &QPushButton::clicked, this, &versionUpdateDlg::download);
    connect(update_btn_, &QPushButton::clicked, this, &versionUpdateDlg::update);
    connect(cancel_btn_, &QPushButton::clicked, this, &QDialog::close);
    // The dialog acts through the window's self-update and cannot outlive it.
    connect(&update, &QObject::destroyed, this, [this] { delete this; });

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(download_btn_);
    buttons->addWidget(update_btn_);
    buttons->addWidget(cancel_btn_);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(meg_label_);
    layout->addWidget(info_label_, 1);
    layout->addLayout(buttons);
}

QString versionUpdateDlg::text(const char *key) const
{
    return main_update_.mainDlg().gol().language.getStr(QString::fromLatin1(key));
}

template <typename Call>
void versionUpdateDlg::postToDialog(Call call)
{
    QPointer<versionUpdateDlg> dialog(this);
    // The self-update outlives its threads; the dialog may be gone by then.
    QMetaObject::invokeMethod(
        &main_update_, [dialog, call = std::move(call)] {
            // Tested when the queued call runs. That is on the interface thread, where the dialog
            // is deleted too, so it cannot vanish between the test and the call.
            if (dialog)
                call(*dialog);
        },
        Qt::QueuedConnection);
}

void versionUpdateDlg::showAndCheck()
{
    const Gol &gol = main_update_.mainDlg().gol();
    setWindowTitle(text("ck_update"));
    download_btn_->setText(text("download"));
    update_btn_->setText(text("update"));
    cancel_btn_->setText(text("cancel"));
    meg_label_->setText(text("cking_update").replace(QStringLiteral("%s"), gol.version.name));
    // Comes after the captions are set: a button with a text is skipped, while a blank one would
    // be named after the window title.
    accessible_names::nameControlsFromCaptions(this);
    show();
    const bool started = main_update_.selfUpdate().startQuery([this](const ServerVersion &server) {
        // The answer is copied into the posted call, which runs after this callback has returned.
        postToDialog([server](versionUpdateDlg &dialog) { dialog.setCheckResult(server); });
    });
    // Without a started query the dialog shows an empty result at once, directly on this thread.
    if (!started)
        setCheckResult({});
}

void versionUpdateDlg::setCheckResult(const ServerVersion &server)
{
    const Version &version = main_update_.mainDlg().gol().version;
    // A failed check returns before package_ is set and leaves the buttons as they were.
    if (!server.ok) {
        meg_label_->setText(Function::getHtmlColorStr(text("ck_update_f"), COLOR_FAIL));
        return;
    }
    // Kept for the buttons, which pass it to startUpdate later.
    package_ = server;
    server_name_ = version.getName(server.version);
    meg_label_->clear();
    QString info = text("server_v") + QStringLiteral(": ") + Function::getHtmlStr(server_name_, COLOR_WARN, 3, true) +
                   QStringLiteral("<br>") + text("cur_v") + QStringLiteral(": ") + version.getName();
    // Equal versions do not count as newer. The hint about updating by package appears only if
    // there is something newer that this copy cannot install itself.
    const bool newer = server.version > version.version;
    const SelfUpdate &self_update = main_update_.selfUpdate();
    if (newer && !self_update.canInstall())
        info += QStringLiteral("<br>") + text("update_by_pkg");
    info_label_->setText(info);
    // A wrapped line makes the box taller, never wider.
    resize(width(), std::max(height(), layout()->totalHeightForWidth(width())));
    // Any successful answer allows the download, even of the same or an older version; installing
    // also takes a newer version and a copy that can install.
    download_btn_->setEnabled(true);
    update_btn_->setEnabled(newer && self_update.canInstall());
}

void versionUpdateDlg::download()
{
    meg_label_->setText(text("download") + QStringLiteral(" ..."));
    // The result arrives on the download thread, so the callback carries its own copy of the name
    // instead of reading the member there.
    const QString server_name = server_name_;
    // true asks for the download alone, false in update() for the installation as well. The
    // callback's last argument is not used.
    main_update_.selfUpdate().startUpdate(true, package_, [this, server_name](bool ok, const QString &path, int) {
        downloadOnlyResult(ok, path, server_name);
    });
}

void versionUpdateDlg::update()
{
    meg_label_->setText(text("update") + QStringLiteral(" ..."));
    main_update_.selfUpdate().startUpdate(false, package_);
}

void versionUpdateDlg::downloadOnlyResult(bool ok, const QString &path, const QString &server_name)
{
    // This call posts itself to the interface thread, so it can be made from the download thread;
    // it closes the progress window after success and failure alike.
    main_update_.setUpdateDlgClose();
    if (ok) {
        // finishDownloadOnly returns the path of the kept file, and that path, not the one the
        // download reported, is shown in the file manager.
        const QString saved = main_update_.selfUpdate().finishDownloadOnly(path, server_name);
        main_update_.explorerViewFile(saved);
    }
    const QString shown = Function::getHtmlColorStr(text(ok ? "dld_success" : "dld_fail"), ok ? COLOR_SUCCESS : COLOR_FAIL);
    // The finished text is captured by value; only the change of the label has to wait for the
    // interface thread.
    postToDialog([shown](versionUpdateDlg &dialog) { dialog.meg_label_->setText(shown); });
}
