#pragma once

#include "child_face_control.h"

#include "chip/operation_view.h"
#include "fun/html_color.h"

#include <QMainWindow>
#include <QString>

#include <functional>
#include <memory>

class ChildFaceControl;
class Gol;
class KestrelConnectCtrl;
class LoadWaitDlg;
class QLabel;
class QVBoxLayout;
class QueuedMainView;
class ToolSettings;

// The tool's only top-level window. It starts empty, loads the tables and
// settings behind the load-wait dialog, then builds the running view: status
// line, menus, the chip download window and the connection monitor. Closing
// it stops the monitor and, when the load succeeded, writes the settings.
class MainDlg : public QMainWindow, public MainView {
    Q_OBJECT
public:
    // Milliseconds between showing the window and starting the load.
    static constexpr int WAIT_VIEW = 100;
    // The window's designed size; kept when no screen is under the cursor.
    static constexpr QSize DESIGN_SIZE{933, 591};

    struct Paths {
        QString settings;       // the interface settings file
        QString tool_settings;  // the user's tool settings (password hashes)
    };

    MainDlg(Gol &gol, ToolSettings &tool_settings, Paths paths, QWidget *parent = nullptr);
    ~MainDlg() override;

    // Replaces the start-up load (tests); before the load has started.
    void setLoadStep(std::function<bool()> load) { load_step_ = std::move(load); }

    Gol &gol() const { return gol_; }
    ToolSettings &toolSettings() const { return tool_settings_; }
    const Paths &paths() const { return paths_; }
    // The window's services for any thread: every call is queued to the
    // interface thread.
    MainView &view();

    // Shows a modal message box and returns whether its accepting button
    // closed it; the request's callback then runs with that answer.
    bool setMessageView(const MessageRequest &request, QWidget *parent = nullptr);
    // Applies the message-box button labels of a language mode (-1: the
    // catalogue's current one) unless that mode is applied already.
    void setMessageBoxStyle(int mode = -1);
    int messageBoxStyleMode() const { return box_style_mode_; }
    // The application style sheet that relabels the standard buttons.
    static QString messageBoxStyleSheet(int mode);
    // The status line as HTML text.
    void setStatusView(const QString &text, HtmlColor color = COLOR_BLACK, int size = 3, bool bold = false);

    // MainView. From another thread a call is queued to the interface
    // thread, as view() does; signals reach their receivers queued too.
    void setToMessageView(MessageRequest request) override;
    void sendStatusView(const QString &text) override;
    void sendUpdateDlgView(const QString &message, const QString &progress_text) override;
    void setMegView(const QString &message) override;
    void setProgressBarView(int maximum, int value) override;
    void setUpdateDlgClose() override;
    void seeHelpDoc() override;
    void openWithDefaultApp(const QString &path) override;

    // Parts of the running view; empty before it is built.
    ChildFaceControl *childFace() const { return child_face_.get(); }
    KestrelConnectCtrl *kst_ck_ctrl() const { return kst_ck_ctrl_.get(); }
    QLabel *statusLabel() const { return status_label_; }
    QVBoxLayout *centralLayout() const { return central_layout_; }
    bool loadSucceeded() const { return load_ok_; }

    // Cleared by the self-update before it closes the window: the settings
    // file is then left as it is.
    bool save_config = true;
    // Owned by the self-update.
    QString update_dld_url;
    QString new_version;

signals:
    void view_runed();
    void status_view(const QString &text);
    // The firmware update progress window (opened, message, bar, closed).
    void update_dlg_view(const QString &message, const QString &progress_text);
    void update_dlg_message(const QString &message);
    void update_dlg_progress(int maximum, int value);
    void update_dlg_close();
    // The start-up load ended; on success the running view is built.
    void load_finished(bool ok);

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    // A file dropped anywhere on the window goes to the page under it.
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void buildFace();
    void placeWindow();
    // Builds what the load and the running view need but the load does not
    // read: the chip download window and the loading box (both hidden), the
    // message boxes' style, the fonts. Once, in the idle wait after the first
    // paint, or else just before the load.
    void prepareRunningView();
    // The language the settings file names, before the load reads it.
    int savedLanguage() const;
    void _loadWait();
    bool loadFun();
    void setLoadResult(bool ok);
    void _runError();
    void _runView();
    QString text(const char *key, const char *fallback) const;
    bool onInterfaceThread() const;
    // The dragged file when the page under it takes it there; else the drag is refused.
    QString takeDrag(QDropEvent &event);

    Gol &gol_;
    ToolSettings &tool_settings_;
    const Paths paths_;
    QueuedMainView *queued_view_;
    QVBoxLayout *central_layout_ = nullptr;
    QLabel *status_label_ = nullptr;
    LoadWaitDlg *load_wait_ = nullptr;
    PreparedFace prepared_face_;
    std::unique_ptr<ChildFaceControl> child_face_;
    std::unique_ptr<KestrelConnectCtrl> kst_ck_ctrl_;
    int box_style_mode_ = -1;
    bool load_ok_ = false;
    bool closed_ = false;
    bool load_timer_started_ = false;
    bool view_prepared_ = false;
    std::function<bool()> load_step_;
};
