/*
 * Checks the entered text when Enter is pressed or the field loses focus; both ways end in
 * checkPassword. A right password runs the stored callback and closes the dialog, while a wrong
 * one opens a notice and leaves the dialog up for another try. The callback is handed over in
 * show, which returns at once and does not wait for the entry.
 */
#include "password_dlg.h"

#include "accessible_names.h"
#include "message_box.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include <utility>

// The settings are kept by reference and must outlive the dialog. Any language other than 1 gives
// the Chinese texts.
PasswordDlg::PasswordDlg(QWidget *parent, const ToolSettings &settings, Kind kind, bool i_up_low, int language)
    : QDialog(parent),
      settings_(settings),
      kind_(kind),
      ignore_case_(i_up_low),
      english_(language == 1),
      label_(new QLabel(this)),
      entry_(new QLineEdit(this))
{
    setObjectName(QStringLiteral("PasswordDlg"));
    setFixedSize(240, 60);
    setWindowTitle(english_ ? QStringLiteral("Please enter password") : QString::fromUtf8("请输入密码"));
    QFont font(QStringLiteral("Times New Roman"), 10);
    font.setBold(true);
    const QString red = QStringLiteral("color:rgb(200,0,0);");

    label_->setObjectName(QStringLiteral("passwordLabel"));
    label_->setText(english_ ? QStringLiteral("Password") : QString::fromUtf8("密码"));
    label_->setFont(font);
    label_->setStyleSheet(red);
    label_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    entry_->setObjectName(QStringLiteral("passwordEdit"));
    entry_->setFont(font);
    entry_->setStyleSheet(red);
    entry_->setEchoMode(QLineEdit::Password);
    // Focus loss arrives as an event of the field, not of the dialog, so the dialog has to filter
    // it.
    entry_->installEventFilter(this);
    connect(entry_, &QLineEdit::returnPressed, this, &PasswordDlg::checkPassword);

    auto *row = new QHBoxLayout(this);
    row->addWidget(label_);
    row->addWidget(entry_, 1);
    // Called after the row is filled, because the field takes its name from the label laid out
    // before it.
    accessible_names::nameControlsFromCaptions(this);
}

void PasswordDlg::show(std::function<void()> callback)
{
    callback_ = std::move(callback);
    setWindowModality(Qt::ApplicationModal);
    QDialog::show();
    entry_->setFocus();
}

// Only watches: the event is passed on, so the field still handles its own loss of focus. A field
// in a hidden dialog triggers no check.
bool PasswordDlg::eventFilter(QObject *watched, QEvent *event)
{
    // Leaving the field finishes the entry, as Enter does.
    if (watched == entry_ && event->type() == QEvent::FocusOut && isVisible())
        checkPassword();
    return QDialog::eventFilter(watched, event);
}

void PasswordDlg::checkPassword()
{
    // With a wrong password, Enter opens the notice, the field loses focus and this method is
    // entered again; it returns here instead of stacking a second notice.
    if (notice_showing_)
        return;
    if (settings_.verifyPassword(kind_, entry_->text(), ignore_case_)) {
        if (callback_) {
            // The callback runs while the dialog is still open. An exception from it is dropped,
            // so close is reached either way.
            try {
                callback_();
            } catch (...) {
            }
        }
        close();
        return;
    }
    // The notice takes the focus, which finishes the entry a second time.
    notice_showing_ = true;
    QMessageBox notice(this);
    notice.setIcon(QMessageBox::Critical);
    notice.setWindowTitle(english_ ? QStringLiteral("Input password") : QString::fromUtf8("输入密码"));
    notice.setText(english_ ? QStringLiteral("<font color=#C80000 size=4>Wrong password!</font>")
                            : QString::fromUtf8("<font color=#C80000 size=4>密码错误！</font>"));
    notice.setStandardButtons(QMessageBox::Ok);
    // The button exists only once setStandardButtons has run. Its label changes, but it still
    // counts as Ok.
    notice.button(QMessageBox::Ok)->setText(english_ ? QStringLiteral("Yes") : QString::fromUtf8("确定"));
    MessageBox::exec(notice);
    // Cleared only after the modal call returns, so the next attempt is checked again.
    notice_showing_ = false;
}
