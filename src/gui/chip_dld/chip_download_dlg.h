#pragma once

#include "chip/operation_view.h"
#include "chip/worker.h"
#include "chip_dld/chip_dld_face.h"
#include "chip_dld/chip_dld_rules.h"
#include "frame/face_page.h"
#include "fun/bytes.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class DownloadRun;
class FunControl;
class Gol;
class KestrelConnectCtrl;
class KestrelControl;
class KestrelTestDlg;
class LogControl;
class OfflineTriad;
class OperationLogView;
class ProjectTreeControl;
class QTreeWidget;
class ToolSettings;

// What the chip download window needs of the frame it lives in. Each member
// is called on the interface thread.
struct ChipDldFrame {
    Gol &gol;
    // Message boxes, the status line and the firmware update window; any thread.
    MainView &main;
    // The connection monitor, or nullptr while it does not exist yet.
    std::function<KestrelConnectCtrl *()> monitor;
    // The chip menu is only usable in custom configuration mode.
    std::function<void(bool enable)> set_chip_enable;
    // Asks for the password of the test functions tab; on_right runs once the
    // right one has been entered.
    std::function<void(QWidget *parent, std::function<void()> on_right)> ask_test_password;
    // The file dialogs: the chosen path, empty when cancelled.
    std::function<QString(const QString &title, const QString &dir, const QString &filter)> open_file;
    std::function<QString(const QString &title, const QStringList &patterns, const QString &dir,
                          const QString &name)>
        save_file;
    // Shows a file in the system file manager.
    std::function<void(const QString &path)> reveal_file;
    // The main window shows the chip the catalogue has selected.
    std::function<void()> chip_view;
    // The user's tool settings: the production line's record database and
    // station name; nullptr for none.
    const ToolSettings *tool_settings = nullptr;
};

// The working face of the tool: configuration mode, project tree, the tool
// tabs, the run button and its result, the operation log and the progress
// bar. Owns the background workers and hands every programmer job to one of
// them; the workers report back through the OperationView calls, which cross
// to the interface thread by queued signals.
class ChipDownloadDlg : public FacePage, public OperationView {
    Q_OBJECT

public:
    using Clock = std::function<double()>;

    ChipDownloadDlg(ChipDldFrame frame, QWidget *parent = nullptr);
    ~ChipDownloadDlg() override;

    // Start-up, in this order, then reflashFaceView after each language switch.
    void initFaceConfig() override;
    void initFaceView(bool first = true) override;
    void reflashFaceView() override;
    // Refused while a download run uses the current project.
    bool openProjectFile(const QString &path) override;
    // Files dropped on the window: project files anywhere, program files on the tree.
    bool acceptsFileDrop(const QString &path, const QPoint &global_pos) const override;
    void dropFile(const QString &path, const QPoint &global_pos) override;

    // The key that presses the run button from anywhere in the window.
    static constexpr Qt::Key RUN_KEY = Qt::Key_F5;

    // True while the download run, a programmer, triad or chip function, the
    // monitor's firmware update or a self-test still finishing is busy.
    bool isBusy() const;

    // --- OperationView (any thread unless said) ------------------------
    void setToMessageView(MessageRequest request) override;
    void sendStatusView(const QString &text) override;
    void sendUpdateDlgView(const QString &message, const QString &progress_text) override;
    void setMegView(const QString &message) override;
    void setProgressBarView(int maximum, int value) override;
    void setUpdateDlgClose() override;
    void seeHelpDoc() override;
    void openWithDefaultApp(const QString &path) override;
    void setLogView(const QString &html, bool clear) override;
    void setProgressView(int maximum, int value) override;
    void setDownloadOver(int result, int refresh_flags) override;
    void resetItemView(int refresh_flags, int parameter) override;
    ProjectCheckMessage checkProjectResult(int result) override;
    void setTriadFile(const QString &path) override;
    QString getTempPathDir() override;
    void saveTempPathDir(const QString &path) override;
    QString getOpenFileName(const QString &title, const QString &dir, const QString &filter) override;

    // --- for the project tree (interface thread) ------------------------
    // The configuration modes: the edit project, or the loaded file's.
    static constexpr int CFG_MODE_CUSTOM = 0;
    static constexpr int CFG_MODE_FILE = 1;
    int cfgMode() const { return cfg_mode_; }
    QString cfgFile() const { return cfg_file_; }
    QTreeWidget *projectTreeWidget() const { return ui_.projectTreeWidget; }
    Gol &gol() const { return frame_.gol; }
    // The frame's services, for the tree and for tests that replace one.
    ChipDldFrame &frame() { return frame_; }
    LogControl &logCtrl() const { return *log_ctrl_; }
    ProjectTreeControl &pjCtrl() const { return *pj_ctrl_; }
    // Stores the path relative to the working directory and shows it absolute.
    void setCfgFile(const QString &path);
    void setCfgFileView(const QString &path);
    // Set the check boxes without their click handling.
    void setDldMacSelect(bool state);
    void setDldTriadSelect(bool state);
    void setDldEncryptSelect(bool state);
    // A heading and its lines in the operation log, on a log of their own.
    void logNotes(const QString &heading, const QStringList &lines);

    // --- workers, for the frame and tests --------------------------------
    DownloadRun &runCtrl() const { return *run_ctrl_; }
    FunControl &funCtrl() const { return *fun_ctrl_; }
    // The self-test window while it is open or finishing its run.
    KestrelTestDlg *kestrelTestDlg() const;

    // Seconds on a clock that only moves forward: the run button's stop guard
    // and the self-test unlock gesture; tests move it by hand.
    void setClock(Clock clock) { clock_ = std::move(clock); }
    // The pause before the PHY read's save question.
    void setPhySaveDelay(int ms) { phy_save_delay_ms_ = ms; }

signals:
    void progress_view(int percent);
    void download_over(int result, int refresh_flags);
    void project_view(int refresh_flags, int parameter);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // What the form itself does not hold: the filtering mode list, the
    // fields' widths and first values. Built with the page, before any load.
    void finishForm();
    // Suspends the monitor when there is one yet; the workers see only this.
    class MonitorLink : public ConnectSuspend {
    public:
        explicit MonitorLink(const ChipDldFrame &frame) : frame_(frame) {}
        void setSuspend() override;
        void setContinue() override;

    private:
        const ChipDldFrame &frame_;
    };

    void connectHandlers();
    void applyCfgModeView();
    void selectCurrentProject();
    void onCfgModeChanged(int mode);
    void onTabChanged(int index);
    void onProjectNumberChanged(int index);
    void onOfflineTimesChanged(const QString &text);
    void onOfflineTimesFinished();
    void onRunClicked();
    // The run button's start, also for the automatic start on a new chip.
    void startRun();
    // Ties the next run to the line's database when the tool settings name one.
    void attachProductionLine();
    void connectAutoStart();
    void onTreeContextMenu(const QPoint &pos);
    // Runs job unless a worker is busy, on an emptied log.
    void guarded(const std::function<void()> &job);
    void inputError();
    void readExtFlash();
    void sendTriger();
    void readChipWithFields();
    void openKestrelTest();
    void onPhyRead(const Bytes &bytes);
    void askSavePhy(const Bytes &bytes);
    void savePhy(const Bytes &bytes);
    void saveLog();
    FileDrop fileDropAt(const QString &path, const QPoint &global_pos) const;
    // The run key and the first focus; once, when the view is built.
    void setupKeyboard();
    // Accessible names from the captions; after every language switch.
    void nameControls();

    bool selfTestUnlockClick();
    void showProgress(int percent);
    void showResult(int result);
    // The last run's failed step and why, under the result.
    void showReason(int result);
    // The two sides at their share of the splitter, the left one never below its minimum.
    void applySplitterShare();
    void showRunLook();
    void onDownloadOver(int result, int refresh_flags);
    void onProjectView(int refresh_flags, int parameter);
    QString text(const char *key) const;
    double now() const { return clock_(); }

    ChipDldFrame frame_;
    MonitorLink monitor_link_{frame_};
    Ui_ChipDldFace ui_;
    OperationLogView *log_view_ = nullptr;
    std::unique_ptr<LogControl> log_ctrl_;
    std::unique_ptr<ProjectTreeControl> pj_ctrl_;
    std::unique_ptr<OfflineTriad> off_triad_;
    std::unique_ptr<KestrelControl> kst_ctrl_;
    std::unique_ptr<FunControl> fun_ctrl_;
    std::unique_ptr<DownloadRun> run_ctrl_;
    QPointer<KestrelTestDlg> kestrel_test_dlg_;

    int cfg_mode_ = 0;
    QString cfg_file_;
    QString triad_file_;
    int pj_number_ = 0;
    std::uint32_t off_times_ = 100;
    int click_count_ = 0;
    double first_click_time_ = 0;
    bool run_state_ = false;
    bool hovered_ = false;
    double run_start_time_ = 0;
    std::atomic<int> last_percent_sent_{-1};
    int last_value_shown_ = -1;
    bool progress_frozen_ = false;  // a stopped run's last reports are not shown
    mutable std::mutex temp_dir_mutex_;
    QString temp_dir_;
    Clock clock_;
    int phy_save_delay_ms_ = 1000;
    // The left side's share of the splitter: two parts of five until the operator drags the handle.
    double left_share_ = 0.4;
};
