#pragma once

#include "update/update_version.h"

#include <QDialog>
#include <QPointer>

class MainUpdate;
class QLabel;
class QPushButton;

// The manual version check of the Help menu: asks the update server, shows
// the server's and the own version, and downloads the package, either only
// to keep it or to install it. Every failure shows its reason in the message
// label. Application-modal; deletes itself on close.
class versionUpdateDlg : public QDialog {
    Q_OBJECT
public:
    explicit versionUpdateDlg(MainUpdate &update);

    // Shows the dialog and starts the check on a thread of its own.
    void showAndCheck();
    // The buttons' actions.
    void download();
    void update();

    QLabel *megLabel() const { return meg_label_; }
    QLabel *infoLabel() const { return info_label_; }
    QPushButton *downloadButton() const { return download_btn_; }
    QPushButton *updateButton() const { return update_btn_; }

private:
    QString text(const char *key) const;
    void setCheckResult(const ServerVersion &server);
    // The message label in the failure colour.
    void showFailure(const QString &text);
    void fitHeight();
    // From the download thread: the message label shows success when failed
    // is empty, else failed.
    static void showOutcome(MainUpdate &update, QPointer<versionUpdateDlg> dialog, const QString &failed);
    // Runs call on the interface thread while the dialog is still there.
    template <typename Call>
    static void postTo(MainUpdate &update, QPointer<versionUpdateDlg> dialog, Call call);

    MainUpdate &main_update_;
    QLabel *meg_label_;
    QLabel *info_label_;
    QPushButton *download_btn_;
    QPushButton *update_btn_;
    QPushButton *cancel_btn_;
    ServerVersion package_;
};
