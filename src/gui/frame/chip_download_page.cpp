#include "chip_download_page.h"

#include "child_face_control.h"
#include "face_page.h"
#include "main_dlg.h"

#include "chip_dld/chip_download_dlg.h"
#include "widgets/file_dialog.h"

#include "fun/function.h"

#include <QDir>

FacePage *createChipDownloadPage(MainDlg &main, QWidget *parent)
{
    ChipDldFrame frame{main.gol(), main.view(), [&main] { return main.kst_ck_ctrl(); }, {}, {}, {}, {}, {}, {}};
    frame.open_file = [parent](const QString &title, const QString &dir, const QString &patterns) {
        return FileDialog::getOpenFileName(parent, title, dir,
                                           FileDialog::openFilter(patterns.split(QLatin1Char(' '), Qt::SkipEmptyParts)));
    };
    frame.save_file = [parent](const QString &title, const QStringList &patterns, const QString &dir,
                               const QString &name) {
        const QString proposed = dir.isEmpty() ? name : QDir(dir).filePath(name);
        return FileDialog::getSaveFileName(parent, title, proposed, FileDialog::saveFilters(patterns));
    };
    frame.reveal_file = [](const QString &path) { Function::explorerViewFile(path); };
    frame.chip_view = [&main] {
        if (main.childFace())
            main.childFace()->setChipTypeView();
    };
    return new ChipDownloadDlg(std::move(frame), parent);
}
