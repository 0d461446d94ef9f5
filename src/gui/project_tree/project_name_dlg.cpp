/*
 * Edits a copy of the name and writes it to the ProjectName only when Ok goes through. Each change
 * of the field runs filterName, which keeps the accepted text in name_. The Ok button of
 * SettingDlg then calls commit, which stores name_ or refuses it, so Cancel has nothing to undo.
 */
#include "project_name_dlg.h"

#include "gol.h"
#include "widgets/accessible_names.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

ProjectNameDlg::ProjectNameDlg(Gol &gol, ProjectName &option, ProjectTreeHost &host, QWidget *parent)
    : SettingDlg(gol, host, "project_edit", "project", parent), option_(option), name_(option.getName())
{
    setObjectName(QStringLiteral("ProjectNameDlg"));
    auto *label = new QLabel(text("project_name"), this);
    label->setStyleSheet(QStringLiteral("color: rgb(0, 0, 255);"));
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    name_edit_ = new QLineEdit(name_, this);
    name_edit_->setObjectName(QStringLiteral("nameLEdit"));
    QFont bold = name_edit_->font();
    bold.setBold(true);
    name_edit_->setFont(bold);
    connect(name_edit_, &QLineEdit::textChanged, this, &ProjectNameDlg::filterName);

    auto *row = new QHBoxLayout;
    row->addWidget(label);
    row->addWidget(name_edit_, 1);
    auto *buttons = new QHBoxLayout;
    addButtons(buttons);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addLayout(buttons);
    // Needs the finished layout: the field takes its accessible name from the label laid out
    // before it.
    accessible_names::nameControlsFromCaptions(this);
}

void ProjectNameDlg::filterName(const QString &typed)
{
    const ProjectName::NameCheck check = ProjectName::checkName(typed);
    name_ = check.accepted;
    // setText raises textChanged again and moves the cursor to the end, so it runs only when the
    // text really has to change.
    if (!check.ok && typed != check.accepted)
        name_edit_->setText(check.accepted);
}

bool ProjectNameDlg::commit()
{
    // Only the test trims; outer spaces around other text are stored as name_ holds them.
    if (name_.trimmed().isEmpty()) {
        refuse("pj_n_empty");
        return false;
    }
    option_.setName(name_);
    return true;
}
