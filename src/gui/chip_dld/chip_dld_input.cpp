// The chip download window from the keyboard, for screen readers, and as a
// drop target for files.

#include "chip_dld/chip_download_dlg.h"

#include "chip/chip_dld_run.h"
#include "chip_dld/chip_dld_rules.h"
#include "chip_dld/project_tree_control.h"
#include "widgets/accessible_names.h"

#include <QKeySequence>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTreeWidget>

FileDrop ChipDownloadDlg::fileDropAt(const QString &path, const QPoint &global_pos) const
{
    const QWidget *tree = ui_.projectTreeWidget->viewport();
    DropPlace place;
    place.file_mode = cfgMode() == CFG_MODE_FILE;
    place.on_tree = tree->isVisible() && tree->rect().contains(tree->mapFromGlobal(global_pos));
    place.run_busy = run_ctrl_->isBusy();
    place.program_room = pj_ctrl_->canAddProgram();
    return fileDropOf(path, place);
}

bool ChipDownloadDlg::acceptsFileDrop(const QString &path, const QPoint &global_pos) const
{
    return fileDropAt(path, global_pos) != FileDrop::refused;
}

void ChipDownloadDlg::dropFile(const QString &path, const QPoint &global_pos)
{
    switch (fileDropAt(path, global_pos)) {
    case FileDrop::project_file:
        openProjectFile(path);
        break;
    case FileDrop::program_file:
        pj_ctrl_->openProgramFile(path);
        break;
    case FileDrop::refused:
        break;
    }
}

void ChipDownloadDlg::setupKeyboard()
{
    // The run button's caption changes with the run, and a caption sets a
    // button's own shortcut; the window's shortcut presses it instead.
    auto *run_key = new QShortcut(QKeySequence(RUN_KEY), this);
    run_key->setObjectName(QStringLiteral("runShortcut"));
    connect(run_key, &QShortcut::activated, ui_.runCtrlBt, &QPushButton::click);
    ui_.runCtrlBt->setToolTip(run_key->key().toString(QKeySequence::NativeText));
    ui_.runCtrlBt->setFocus();
}

void ChipDownloadDlg::nameControls()
{
    ui_.logPEdit->setAccessibleName(text("log_file"));
    accessible_names::nameControlsFromCaptions(this);
}
