#include "chip_download_page.h"

#include "face_page.h"

// An empty page until the chip download window exists.
FacePage *createChipDownloadPage(MainDlg &main, QWidget *parent)
{
    (void)main;
    auto *page = new FacePage(parent);
    page->setObjectName(QStringLiteral("ChipDownloadDlg"));
    return page;
}
