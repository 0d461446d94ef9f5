/*
 * Places the menu control and a stack holding the chip download page in the main window, and
 * passes view calls on to them. The main window's menu bar, central widget and central layout must
 * exist before construction.
 */
#include "child_face_control.h"

#include "chip_download_page.h"
#include "face_page.h"
#include "main_dlg.h"
#include "menu_ctrl.h"

#include "kestrel/kestrel_connect_ctrl.h"

#include <QMenuBar>
#include <QStackedWidget>
#include <QVBoxLayout>

ChildFaceControl::ChildFaceControl(MainDlg &main)
    : main_(main),
      menu_ctrl_(new MenuCtrl(*main.menuBar(), main)),
      stack_(new QStackedWidget(main.centralWidget()))
{
    stack_->setObjectName(QStringLiteral("childFaceStack"));
    main.centralLayout()->insertWidget(0, stack_);
    chip_dld_ = createChipDownloadPage(main, stack_);
    stack_->addWidget(chip_dld_);
    stack_->setCurrentIndex(0);
}

void ChildFaceControl::initFaceConfig() { chip_dld_->initFaceConfig(); }

void ChildFaceControl::initFaceView(bool first)
{
    // Menu set-up and the full refresh happen on the first call only; later calls reach just the
    // page.
    if (first)
        menu_ctrl_->initView();
    chip_dld_->initFaceView(first);
    if (first)
        reflashFaceView();
}

void ChildFaceControl::reflashFaceView()
{
    chip_dld_->reflashFaceView();
    // The monitor may be null, in which case only the page is refreshed.
    if (KestrelConnectCtrl *monitor = main_.kst_ck_ctrl())
        monitor->reflashStatusView();
}

void ChildFaceControl::setChipTypeView() { menu_ctrl_->reflashCurChipView(); }
