// The project tree of the chip download window: the tree controller over the
// window's widgets and services.

#include "project_control.h"
#include "project_tree_host.h"

#include "chip_dld/chip_download_dlg.h"

namespace {

// Gives the tree controller its view of the download window by passing each call on to the window.
// It holds only a reference, so the window must outlive it.
class WindowTreeHost : public ProjectTreeHost {
public:
    explicit WindowTreeHost(ChipDownloadDlg &window) : window_(window) {}

    QTreeWidget *projectTreeWidget() override { return window_.projectTreeWidget(); }
    // The window itself is the parent, so dialogs opened by the tree belong to it.
    QWidget *dialogParent() override { return &window_; }
    int cfgMode() const override { return window_.cfgMode(); }
    QString cfgFile() const override { return window_.cfgFile(); }
    void setCfgFile(const QString &path) override { window_.setCfgFile(path); }
    void setCfgFileView(const QString &path) override { window_.setCfgFileView(path); }
    QString getTempPathDir() override { return window_.getTempPathDir(); }
    void saveTempPathDir(const QString &path) override { window_.saveTempPathDir(path); }
    void setDldMacSelect(bool on) override { window_.setDldMacSelect(on); }
    void setDldTriadSelect(bool on) override { window_.setDldTriadSelect(on); }
    void setDldEncryptSelect(bool on) override { window_.setDldEncryptSelect(on); }
    ProjectCheckMessage checkProjectResult(int result) override { return window_.checkProjectResult(result); }
    void setChipTypeView() override
    {
        // The frame may leave this callback unset; the call then does nothing.
        if (window_.frame().chip_view)
            window_.frame().chip_view();
    }
    void revealFile(const QString &path) override
    {
        // Without a reveal_file callback the request is dropped silently.
        if (window_.frame().reveal_file)
            window_.frame().reveal_file(path);
    }
    void showMessage(const MessageRequest &request) override { window_.setToMessageView(request); }
    void logNotes(const QString &heading, const QStringList &lines) override { window_.logNotes(heading, lines); }

private:
    ChipDownloadDlg &window_;
};

// The host is built before the controller that keeps a reference to it.
struct HostMember {
    explicit HostMember(ChipDownloadDlg &window) : host(window) {}
    WindowTreeHost host;
};

// Bases are built in the order listed and destroyed in reverse, so HostMember must stay first: the
// host then exists before ProjectControl binds its reference and is still there while
// ProjectControl is destroyed. A plain data member would be built too late.
class WindowProjectControl : private HostMember, public ProjectControl {
public:
    explicit WindowProjectControl(ChipDownloadDlg &window)
        : HostMember(window), ProjectControl(window.gol(), host)
    {
    }
};

} // namespace

std::unique_ptr<ProjectTreeControl> makeProjectControl(ChipDownloadDlg &window)
{
    // The caller owns the controller; the window is only referenced.
    return std::make_unique<WindowProjectControl>(window);
}
