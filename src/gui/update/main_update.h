#pragma once

#include "update/self_update.h"
#include "update/update_dlg.h"

#include <QObject>
#include <QPointer>

#include <memory>

class MainDlg;

// The main window's side of the self-update: it owns the update steps, shows
// the progress window (the programmer firmware update's too) and answers the
// update's calls on the interface thread. A window has one; a new one
// replaces the one it had.
class MainUpdate : public QObject, public UpdateView {
    Q_OBJECT
public:
    struct Setup {
        QString version_address;
        SelfInstall install;
        QByteArray public_key;
        UpdateTimeouts timeouts;

        // The window's tool settings' host, the running copy, the built-in key.
        static Setup fromWindow(const MainDlg &main);
    };

    MainUpdate(MainDlg &main, Setup setup);
    // Ends the update's running work first: its threads call this object.
    ~MainUpdate() override;

    // The window's self-update, made from its settings on first use.
    static MainUpdate &of(MainDlg &main);

    SelfUpdate &selfUpdate() { return *self_update_; }
    MainDlg &mainDlg() const { return main_; }
    UpdateDlg *updateDlg() const { return update_dlg_; }

    // UpdateView: any thread.
    void setToMessageView(MessageRequest request) override;
    void sendUpdateDlgView(const QString &message, const QString &progress_text) override;
    void setProgressMegView(const QString &text) override;
    void setProgressBarView(int maximum, int value) override;
    void setUpdateDlgClose() override;
    void explorerViewFile(const QString &path) override;
    void closeForReplacement() override;

private:
    template <typename Call>
    void post(Call call);
    void openUpdateDlg(const QString &message, const QString &progress_text);

    MainDlg &main_;
    QPointer<UpdateDlg> update_dlg_;
    std::unique_ptr<SelfUpdate> self_update_;
};
