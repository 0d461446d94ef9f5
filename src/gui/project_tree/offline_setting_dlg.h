#pragma once

#include "setting_dlg.h"

#include "project/offline.h"

class QLineEdit;

// The offline download switch, count and password.
class OfflineSettingDlg : public SettingDlg {
    Q_OBJECT
public:
    // switch_on: opened to switch the option on, so the copy starts switched on.
    OfflineSettingDlg(Gol &gol, Offline &option, bool switch_on, ProjectTreeHost &host, QWidget *parent);

    // A password the option can store as typed: at most its byte size in
    // UTF-8 and no control characters.
    static bool isPasswordText(const QString &text);

private:
    bool commit() override;
    void timesChanged(const QString &typed);
    void passwordChanged(const QString &typed);

    Offline &option_;
    Offline work_;
    QLineEdit *times_edit_;
    QLineEdit *password_edit_;
};
