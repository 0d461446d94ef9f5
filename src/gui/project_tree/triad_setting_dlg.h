#pragma once

#include "setting_dlg.h"

#include "project/triad.h"

// Chooses the INFO slots that receive a triad and switches the option.
class TriadSettingDlg : public SettingDlg {
    Q_OBJECT
public:
    TriadSettingDlg(Gol &gol, Triad &option, ProjectTreeHost &host, QWidget *parent);

private:
    bool commit() override;

    Triad &option_;
    Triad work_;
};
