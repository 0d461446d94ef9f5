#pragma once

#include "setting_dlg.h"

class ProjectName;
class QLineEdit;

// Edits the project name; only the characters a name may hold get into the field.
class ProjectNameDlg : public SettingDlg {
    Q_OBJECT
public:
    ProjectNameDlg(Gol &gol, ProjectName &option, ProjectTreeHost &host, QWidget *parent);

private:
    bool commit() override;
    void filterName(const QString &typed);

    ProjectName &option_;
    QLineEdit *name_edit_;
    QString name_;
};
