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
    // A failure's reason is a sentence of its own.
    meg_label_->setWordWrap(true);
    info_label_->setObjectName(QStringLiteral("info_label"));
    info_label_->setFrameShape(QFrame::Box);
    info_label_->setTextFormat(Qt::RichText);
    info_label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    info_label_->setWordWrap(true);
    download_btn_->setObjectName(QStringLiteral("download_btn"));
    update_btn_->setObjectName(QStringLiteral("update_btn"));
    cancel_btn_->setObjectName(QStringLiteral("cancel_btn"));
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
void versionUpdateDlg::postTo(MainUpdate &update, QPointer<versionUpdateDlg> dialog, Call call)
{
    // The self-update outlives its threads; the dialog may be gone by then.
    QMetaObject::invokeMethod(
        &update, [dialog, call = std::move(call)] {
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
    // A dialog checked before shows nothing of that check any more.
    meg_label_->setText(text("cking_update").replace(QStringLiteral("%s"), gol.version.name));
    info_label_->clear();
    download_btn_->setEnabled(false);
    update_btn_->setEnabled(false);
    package_ = {};
    accessible_names::nameControlsFromCaptions(this);
    show();
    const QPointer<versionUpdateDlg> dialog(this);
    const bool started = main_update_.selfUpdate().startQuery([update = &main_update_, dialog](const ServerVersion &server) {
        postTo(*update, dialog, [server](versionUpdateDlg &shown) { shown.setCheckResult(server); });
    });
    if (!started)
        setCheckResult(ServerVersion::refused(UpdateError::busy));
}

void versionUpdateDlg::showFailure(const QString &text)
{
    meg_label_->setText(Function::getHtmlColorStr(text.toHtmlEscaped(), COLOR_FAIL));
    fitHeight();
}

void versionUpdateDlg::fitHeight()
{
    // A wrapped line makes the box taller, never wider.
    resize(width(), std::max(height(), layout()->totalHeightForWidth(width())));
}

void versionUpdateDlg::setCheckResult(const ServerVersion &server)
{
    const Version &version = main_update_.mainDlg().gol().version;
    const SelfUpdate &self_update = main_update_.selfUpdate();
    if (!server.ok) {
        showFailure(self_update.failureText("ck_update_f", server.problem));
        return;
    }
    package_ = server;
    meg_label_->clear();
    QString info = text("server_v") + QStringLiteral(": ") +
                   Function::getHtmlStr(server.manifest.version_name.toHtmlEscaped(), COLOR_WARN, 3, true) +
                   QStringLiteral("<br>") + text("cur_v") + QStringLiteral(": ") + version.getName();
    const UpdateError refused = self_update.installable(server);
    // Only a newer version is worth saying why it cannot be installed.
    if (refused != UpdateError::none && refused != UpdateError::not_newer)
        info += QStringLiteral("<br>") + self_update.problemText({refused, 0, {}}).toHtmlEscaped();
    info_label_->setText(info);
    fitHeight();
    download_btn_->setEnabled(true);
    update_btn_->setEnabled(refused == UpdateError::none);
}

void versionUpdateDlg::download()
{
    meg_label_->setText(text("download") + QStringLiteral(" ..."));
    const QPointer<versionUpdateDlg> dialog(this);
    const UpdateError refused = main_update_.selfUpdate().startUpdate(
        true, package_, [update = &main_update_, dialog](const DownloadResult &result, int) {
            update->setUpdateDlgClose();
            if (result.ok)
                update->explorerViewFile(result.path);
            const SelfUpdate &self_update = update->selfUpdate();
            showOutcome(*update, dialog, result.ok ? QString() : self_update.failureText("dld_fail", result.problem));
        });
    if (refused != UpdateError::none)
        showFailure(main_update_.selfUpdate().failureText("dld_fail", {refused, 0, {}}));
}

void versionUpdateDlg::update()
{
    meg_label_->setText(text("update") + QStringLiteral(" ..."));
    SelfUpdate &self_update = main_update_.selfUpdate();
    const QPointer<versionUpdateDlg> dialog(this);
    const UpdateError refused = self_update.startUpdate(
        false, package_, [update = &main_update_, dialog](const DownloadResult &result, int mode) {
            showOutcome(*update, dialog, update->selfUpdate().checkUpdateDownloadResult(result, mode));
        });
    if (refused != UpdateError::none)
        showFailure(self_update.failureText("dld_fail", {refused, 0, {}}));
}

void versionUpdateDlg::showOutcome(MainUpdate &update, QPointer<versionUpdateDlg> dialog, const QString &failed)
{
    postTo(update, dialog, [failed](versionUpdateDlg &shown) {
        if (failed.isEmpty())
            shown.meg_label_->setText(Function::getHtmlColorStr(shown.text("dld_success"), COLOR_SUCCESS));
        else
            shown.showFailure(failed);
    });
}
