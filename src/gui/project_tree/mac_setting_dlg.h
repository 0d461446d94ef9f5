#pragma once

#include "setting_dlg.h"

#include "fun/bytes.h"
#include "project/mac.h"

class ExtendedComboBox;
class Project;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;

// Edits the MAC option of a project on a working copy: switch, length, data
// in the chosen display format and the auto-add rule. The record always lies
// in the INFO area at 0x100.
class MacSettingDlg : public SettingDlg {
    Q_OBJECT
public:
    MacSettingDlg(Gol &gol, Project &project, ProjectTreeHost &host, QWidget *parent);

    // The data as the dialog holds them now.
    const Bytes &data() const { return data_; }

private:
    bool commit() override;
    void lengthChosen(int index);
    void formatChosen(int index);
    void dataChanged();
    void startChosen(int index);
    void endChosen(int index);
    void stepChanged(const QString &typed);
    void showData();
    void showIndices();
    void setDataText(const QString &text, int cursor = -1);
    bool dataTextExact();

    Project &project_;
    Mac work_;
    Bytes data_;
    bool updating_ = false;
    bool typing_ = false;  // the last change of the data text was one key
    int edit_end_ = 0;     // where it ended

    QCheckBox *enable_;
    QComboBox *area_;
    QLineEdit *addr_;
    ExtendedComboBox *length_;
    QComboBox *format_;
    QPlainTextEdit *data_edit_;
    QCheckBox *auto_add_;
    ExtendedComboBox *start_;
    ExtendedComboBox *end_;
    QLineEdit *step_;
};
