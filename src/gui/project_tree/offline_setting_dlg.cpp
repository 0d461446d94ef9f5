/*
 * Edits the offline download option on work_, a copy of it. The constructor fills the fields from
 * the copy and connects them; from then on each edit is either stored in work_ or taken back in
 * the field, so work_ keeps the last accepted values. commit() writes the copy to the option,
 * unless the option is switched on without a password.
 */
#include "offline_setting_dlg.h"

#include "gol.h"
#include "widgets/accessible_names.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

void styleField(QLabel *label, QLineEdit *field, const char *colour)
{
    const QString sheet = QStringLiteral("color: %1;").arg(QLatin1String(colour));
    label->setStyleSheet(sheet);
    field->setStyleSheet(sheet);
    QFont bold = field->font();
    bold.setBold(true);
    field->setFont(bold);
}

// toLongLong() also accepts a sign, so "+5" has to be refused here. An empty text is not a number.
bool isWholeNumber(const QString &text)
{
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return !text.isEmpty();
}

} // namespace

OfflineSettingDlg::OfflineSettingDlg(Gol &gol, Offline &option, bool switch_on, ProjectTreeHost &host,
                                     QWidget *parent)
    : SettingDlg(gol, host, "set_off_dld", "setting", parent), option_(option), work_(option)
{
    setObjectName(QStringLiteral("OfflineSettingDlg"));
    // Switches on the copy only; the option itself stays off until commit() succeeds.
    if (switch_on)
        work_.setEnable(true);
    auto *enable = new QCheckBox(text("enable"), this);
    enable->setObjectName(QStringLiteral("enableCBox"));
    enable->setChecked(work_.isEnable());
    connect(enable, &QCheckBox::toggled, this, [this](bool on) { work_.setEnable(on); });

    auto *times_label = new QLabel(text("off_times"), this);
    times_edit_ = new QLineEdit(QString::number(work_.getTimes()), this);
    times_edit_->setObjectName(QStringLiteral("timesLEdit"));
    styleField(times_label, times_edit_, "rgb(0, 200, 0)");
    connect(times_edit_, &QLineEdit::textChanged, this, &OfflineSettingDlg::timesChanged);
    // timesChanged() lets the field be empty while typing, so the last accepted count is put back
    // when editing ends.
    connect(times_edit_, &QLineEdit::editingFinished, this, [this] {
        if (times_edit_->text().trimmed().isEmpty())
            times_edit_->setText(QString::number(work_.getTimes()));
    });

    auto *password_label = new QLabel(text("off_password"), this);
    password_edit_ = new QLineEdit(work_.getKey(), this);
    password_edit_->setObjectName(QStringLiteral("passwordLEdit"));
    // This limit counts QChars, not UTF-8 bytes, so passwordChanged() still has to test each text.
    password_edit_->setMaxLength(OFFLINE_KLMAX);
    password_edit_->setEchoMode(QLineEdit::Password);
    styleField(password_label, password_edit_, "rgb(200, 0, 0)");
    connect(password_edit_, &QLineEdit::textChanged, this, &OfflineSettingDlg::passwordChanged);

    auto *grid = new QGridLayout;
    grid->addWidget(enable, 0, 0, 1, 2);
    grid->addWidget(times_label, 1, 0);
    grid->addWidget(times_edit_, 1, 1);
    grid->addWidget(password_label, 2, 0);
    grid->addWidget(password_edit_, 2, 1);
    auto *buttons = new QHBoxLayout;
    addButtons(buttons);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    accessible_names::nameControlsFromCaptions(this);
}

// Control characters are refused first, then checkKey() decides on the rest.
bool OfflineSettingDlg::isPasswordText(const QString &text)
{
    for (const QChar c : text)
        if (c.category() == QChar::Other_Control)
            return false;
    return Offline::checkKey(text);
}

void OfflineSettingDlg::timesChanged(const QString &typed)
{
    const QString stripped = typed.trimmed();
    if (stripped.isEmpty())
        return;
    bool number = false;
    const qlonglong times = stripped.toLongLong(&number);
    // number is false when the value does not fit 64 bits. A refused text loses its last
    // character, and setText() runs this handler again until the rest is accepted or empty: "12x"
    // is tried next as "12".
    if (isWholeNumber(stripped) && number && Offline::checkTimes(times))
        work_.setTimes(times);
    else
        times_edit_->setText(stripped.left(stripped.size() - 1));
}

void OfflineSettingDlg::passwordChanged(const QString &typed)
{
    if (isPasswordText(typed))
        work_.setKey(typed);
    else
        password_edit_->setText(work_.getKey());
}

bool OfflineSettingDlg::commit()
{
    // An empty password is accepted while the option is off, so it can be switched off or left off
    // without one.
    if (work_.isEnable() && password_edit_->text().isEmpty()) {
        refuse("off_psw_empty");
        return false;
    }
    option_.setEnable(work_.isEnable());
    option_.setKey(work_.getKey());
    option_.setTimes(work_.getTimes());
    return true;
}
