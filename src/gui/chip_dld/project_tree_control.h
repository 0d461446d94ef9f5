#pragma once

#include <memory>

class ChipDownloadDlg;
class QString;
class QTreeWidgetItem;

// The project tree as the chip download window drives it: the window owns one,
// made by makeProjectControl, and calls nothing else of the tree. Every call
// comes on the interface thread; a refresh whose rows are not shown does nothing.
class ProjectTreeControl {
public:
    virtual ~ProjectTreeControl() = default;

    // Rebuilds the whole tree from the current project.
    virtual void resetProjectItemView() = 0;
    // Applies the current project to its surroundings: its chip, and the
    // window's three download check boxes (set without their click handling).
    virtual void setPorjectView() = 0;

    // The operator clicked one of the window's download check boxes.
    virtual void setDldMacSelect(bool select) = 0;
    virtual void setDldTriadSelect(bool select) = 0;
    virtual void setDldEncryptSelect(bool select) = 0;

    // The window's Save configuration and Load configuration buttons.
    virtual void saveProjectToFile() = 0;
    virtual void loadProjectFromFile() = 0;
    // A project file named outside the file dialogs (the recent list): loaded
    // as the load command of its kind loads the file chosen in its dialog.
    // False, with nothing done, when the name is not a project file's.
    virtual bool openProjectFile(const QString &path) = 0;
    // Opens the program file dialog for a new program, loading the file.
    virtual void openProgramFile(const QString &path) = 0;
    // Whether the edit project takes one more program.
    virtual bool canAddProgram() const = 0;

    // Context menu for the row under the pointer (nullptr: empty space).
    virtual void rightClicked(QTreeWidgetItem *item) = 0;
    // Left click on a row at x in the tree widget's coordinates.
    virtual void leftClicked(QTreeWidgetItem *item, int x) = 0;

    // Refreshes of single rows or subtrees.
    virtual void resetProjectNameView() = 0;
    virtual void resetProgramView() = 0;
    virtual void resetEraseView() = 0;
    virtual void resetIndexProgramView(int index) = 0;
    virtual void resetMacView(bool all = true) = 0;
    virtual void resetTriadView(bool all = true) = 0;
    virtual void resetEncryptView() = 0;
    virtual void resetEncryptParamView(bool unfold = true) = 0;
    virtual void resetEncryptIgnoreView() = 0;
    virtual void resetRstView() = 0;
    virtual void resetAutoView() = 0;
    virtual void resetDldModeView() = 0;
    virtual void resetOfflineView(bool all) = 0;
};

// The tree of the window, working on window.projectTreeWidget() and the
// window's services. Called once, while the window is being built.
std::unique_ptr<ProjectTreeControl> makeProjectControl(ChipDownloadDlg &window);
