#pragma once

#include "config/tool_settings.h"

#include <QDialog>

#include <functional>

class QLabel;
class QLineEdit;

// A compact modal dialog that asks for a password and calls back once the
// right one is entered. The password is checked against the hashes of the
// tool settings; a wrong one shows a notice and may be tried again.
class PasswordDlg : public QDialog {
    Q_OBJECT
public:
    using Kind = ToolSettings::PasswordKind;

    // kind: whose password is asked for (the dialog's own by default);
    // i_up_low: upper and lower case count as the same; language: 0 Chinese, 1 English.
    PasswordDlg(QWidget *parent, const ToolSettings &settings, Kind kind = Kind::PasswordDialog,
                bool i_up_low = false, int language = 0);

    // Shows the dialog modal for the whole application; callback runs once
    // the right password is entered, then the dialog closes.
    void show(std::function<void()> callback);

    QLineEdit *entry() const { return entry_; }
    QLabel *label() const { return label_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void checkPassword();

    const ToolSettings &settings_;
    const Kind kind_;
    const bool ignore_case_;
    const bool english_;
    std::function<void()> callback_;
    bool notice_showing_ = false;
    QLabel *label_;
    QLineEdit *entry_;
};
