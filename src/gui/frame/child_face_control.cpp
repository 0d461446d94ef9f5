/*
 * Builds the main window's central area in two steps: prepareFace creates the stack and its page,
 * and the constructor later puts them into the layout and creates the menus. The calls after that
 * are passed on to the page, the menus and the connection monitor, settings before view.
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

PreparedFace prepareFace(MainDlg &main)
{
    PreparedFace face;
    face.stack = new QStackedWidget(main.centralWidget());
    face.stack->setObjectName(QStringLiteral("childFaceStack"));
    // Neither is laid out yet, so both stay hidden until the view runs.
    face.chip_dld = createChipDownloadPage(main, face.stack);
    return face;
}

ChildFaceControl::ChildFaceControl(MainDlg &main, PreparedFace prepared)
    : main_(main),
      menu_ctrl_(new MenuCtrl(*main.menuBar(), main)),
      stack_(prepared.stack),
      chip_dld_(prepared.chip_dld)
{
    main.centralLayout()->insertWidget(0, stack_);
    stack_->addWidget(chip_dld_);
    stack_->setCurrentIndex(0);
}

void ChildFaceControl::initFaceConfig() { chip_dld_->initFaceConfig(); }

void ChildFaceControl::initFaceView(bool first)
{
    if (first)
        menu_ctrl_->initView();
    chip_dld_->initFaceView(first);
    // Runs after the page's own initFaceView, so the refresh finds the view built.
    if (first)
        reflashFaceView();
}

void ChildFaceControl::reflashFaceView()
{
    chip_dld_->reflashFaceView();
    // Without a monitor only the page is refreshed.
    if (KestrelConnectCtrl *monitor = main_.kst_ck_ctrl())
        monitor->reflashStatusView();
}

void ChildFaceControl::setChipTypeView() { menu_ctrl_->reflashCurChipView(); }
