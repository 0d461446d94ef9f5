/*
 * Gives the setting dialogs their common frame and their path from Ok to storage. A derived dialog
 * builds its fields and calls addButtons with a row of its own, since the constructor makes no
 * buttons. A click on Ok asks the derived commit, and the dialog closes as accepted only if that
 * returns true; Cancel rejects without asking it.
 */
#include "setting_dlg.h"

#include "project_tree_host.h"

#include "fun/function.h"
#include "gol.h"
#include "widgets/window_helpers.h"

#include <QBoxLayout>
#include <QPushButton>

// title_key is kept as a bare pointer and read again by refuse, so it must stay valid as long as
// the dialog; a string literal does.
SettingDlg::SettingDlg(Gol &gol, ProjectTreeHost &host, const char *title_key, const char *icon_key,
                       QWidget *parent)
    : QDialog(parent), gol_(gol), host_(host), title_key_(title_key)
{
    setWindowModality(Qt::ApplicationModal);
    setFont(QFont(QStringLiteral("Times New Roman"), 10));
    setWindowTitle(text(title_key));
    setWindowIcon(window_helpers::resIcon(gol.res, QLatin1String(icon_key)));
}

QString SettingDlg::text(const char *key) const
{
    return gol_.language.getStr(QLatin1String(key));
}

void SettingDlg::addButtons(QBoxLayout *layout)
{
    auto *ok = new QPushButton(text("ok"), this);
    ok->setObjectName(QStringLiteral("okBt"));
    ok->setDefault(true);
    auto *cancel = new QPushButton(text("cancel"), this);
    cancel->setObjectName(QStringLiteral("cancelBt"));
    layout->addStretch(1);
    layout->addWidget(ok);
    layout->addWidget(cancel);
    connect(ok, &QPushButton::clicked, this, &SettingDlg::tryAccept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void SettingDlg::tryAccept()
{
    if (commit())
        accept();
}

void SettingDlg::refuse(const char *message_key)
{
    host_.showMessage({text(title_key_), MessageMode::Ok, MessageIcon::Warning,
                       Function::getHtmlColorStr(text(message_key), COLOR_WARN), {}, {}});
}
