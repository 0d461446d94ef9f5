/*
 * Builds the chip download window and hands it the main window's services as callbacks. They
 * capture main by reference, so the page must not outlive it; the MainDlg destructor deletes the
 * page first.
 */
#include "chip_download_page.h"

#include "child_face_control.h"
#include "face_page.h"
#include "main_dlg.h"
#include "menu_ctrl.h"

#include "chip_dld/chip_download_dlg.h"
#include "widgets/desktop_calls.h"
#include "widgets/file_dialog.h"
#include "widgets/password_dlg.h"

#include "gol.h"

FacePage *createChipDownloadPage(MainDlg &main, QWidget *parent)
{
    // The connection monitor is passed as a function because MainDlg creates it only after this
    // page. The empty members are filled in below.
    ChipDldFrame frame{main.gol(), main.view(), [&main] { return main.kst_ck_ctrl(); }, {}, {}, {}, {}, {}, {}, &main.toolSettings()};
    // The child face is still being built here: look it up when called.
    frame.set_chip_enable = [&main](bool enable) {
        if (ChildFaceControl *face = main.childFace())
            face->menuCtrl()->setChipEnable(enable);
    };
    frame.chip_view = [&main] {
        if (ChildFaceControl *face = main.childFace())
            face->setChipTypeView();
    };
    frame.ask_test_password = [&main](QWidget *over, std::function<void()> on_right) {
        auto *dialog = new PasswordDlg(over, main.toolSettings(), ToolSettings::PasswordKind::ToolFunctions, false,
                                       main.gol().language.getMode());
        // The dialog stays open after this callback returns, so it frees itself on closing.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->show(std::move(on_right));
    };
    frame.open_file = [parent](const QString &title, const QString &dir, const QString &patterns) {
        // The patterns arrive as one string: "*.a *.b" becomes two entries, and doubled spaces add
        // no empty ones.
        return FileDialog::askOpenFile(parent, title, patterns.split(QLatin1Char(' '), Qt::SkipEmptyParts), dir);
    };
    frame.save_file = [parent](const QString &title, const QStringList &patterns, const QString &dir,
                               const QString &name) {
        return FileDialog::askSaveFile(parent, title, patterns, dir, name);
    };
    frame.reveal_file = [](const QString &path) { DesktopCalls::revealInFileManager(path); };
    return new ChipDownloadDlg(std::move(frame), parent);
}
