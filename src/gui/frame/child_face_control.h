#pragma once

class FacePage;
class MainDlg;
class MenuCtrl;
class QStackedWidget;

// The central stack and its chip download window, built while the main
// window waits to load: both join the window, and show, only when the
// running view is built.
struct PreparedFace {
    QStackedWidget *stack = nullptr;
    FacePage *chip_dld = nullptr;
};
PreparedFace prepareFace(MainDlg &main);

// The central area of the main window, a stack whose page 0 (the one shown)
// is the chip download window, and the menus.
class ChildFaceControl {
public:
    // Takes the face prepared before the load.
    ChildFaceControl(MainDlg &main, PreparedFace prepared);
    ChildFaceControl(const ChildFaceControl &) = delete;
    ChildFaceControl &operator=(const ChildFaceControl &) = delete;

    // Lets the chip download window read its settings.
    void initFaceConfig();
    // Builds the view; the first call also builds the menus and refreshes.
    void initFaceView(bool first = true);
    // Sets every text again: the chip download window, then the status line.
    void reflashFaceView();

    // Refreshes the chip menu's current-chip entry (after a project chose its chip).
    void setChipTypeView();

    MenuCtrl *menuCtrl() const { return menu_ctrl_; }
    QStackedWidget *stack() const { return stack_; }
    FacePage *chipDownloadPage() const { return chip_dld_; }

private:
    MainDlg &main_;
    MenuCtrl *menu_ctrl_;
    QStackedWidget *stack_;
    FacePage *chip_dld_;
};
