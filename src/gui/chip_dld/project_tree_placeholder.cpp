// Stands in for the project tree until its editor is built: the window gets a
// tree that shows nothing and ignores its calls.

#include "chip_dld/project_tree_control.h"

namespace {

class EmptyProjectTree : public ProjectTreeControl {
public:
    void resetProjectItemView() override {}
    void setPorjectView() override {}
    void setDldMacSelect(bool) override {}
    void setDldTriadSelect(bool) override {}
    void setDldEncryptSelect(bool) override {}
    void saveProjectToFile() override {}
    void loadProjectFromFile() override {}
    void rightClicked(QTreeWidgetItem *) override {}
    void leftClicked(QTreeWidgetItem *, int) override {}
    void resetProjectNameView() override {}
    void resetProgramView() override {}
    void resetEraseView() override {}
    void resetIndexProgramView(int) override {}
    void resetMacView(bool) override {}
    void resetTriadView(bool) override {}
    void resetEncryptView() override {}
    void resetEncryptParamView(bool) override {}
    void resetEncryptIgnoreView() override {}
    void resetRstView() override {}
    void resetAutoView() override {}
    void resetDldModeView() override {}
    void resetOfflineView(bool) override {}
};

} // namespace

std::unique_ptr<ProjectTreeControl> makeProjectControl(ChipDownloadDlg &)
{
    return std::make_unique<EmptyProjectTree>();
}
