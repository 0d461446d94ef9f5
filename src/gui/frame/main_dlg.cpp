#include "main_dlg.h"

#include "child_face_control.h"
#include "face_page.h"
#include "load_wait_dlg.h"
#include "menu_ctrl.h"
#include "queued_main_view.h"
#include "update_hooks.h"

#include "chip_dld/chip_dld_face.h"
#include "widgets/desktop_calls.h"
#include "widgets/dropped_file.h"
#include "widgets/message_box.h"
#include "widgets/window_helpers.h"

#include "config/face_config.h"
#include "config/tool_settings.h"
#include "fun/function.h"
#include "gol.h"
#include "kestrel/kestrel_connect_ctrl.h"
#include "language/language.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QDir>
#include <QDropEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

namespace {

// Standard buttons by their built-in English text, with the English and the
// Chinese label.
struct ButtonLabel {
    // Must equal the button's text exactly, ampersand included, because the style sheet selects by
    // it: "&Yes" is found, "Yes" would not be.
    const char *builtin;
    const char *english;
    const char *chinese;
};
// Qt shows its Discard button as "Discard" or "Don't Save" depending on the platform, so both have
// a row.
constexpr ButtonLabel BUTTON_LABELS[] = {
    {"OK", "OK", "确定"},
    {"Open", "Open", "打开"},
    {"Save", "Save", "保存"},
    {"Cancel", "Cancel", "取消"},
    {"Close", "Close", "关闭"},
    {"Discard", "Discard", "不保存"},
    {"Don't Save", "Don't Save", "不保存"},
    {"Apply", "Apply", "应用"},
    {"Reset", "Reset", "重置"},
    {"Restore Defaults", "Restore Defaults", "恢复默认"},
    {"Help", "Help", "帮助"},
    {"Save All", "Save All", "保存全部"},
    {"&Yes", "Yes", "是(Y)"},
    {"Yes to &All", "Yes to All", "全部都是"},
    {"&No", "No", "否(N)"},
    {"N&o to All", "No to All", "全部都不"},
    {"Abort", "Abort", "终止"},
    {"Retry", "Retry", "重试"},
    {"Ignore", "Ignore", "忽略"},
};

QString quoted(const QString &text)
{
    QString escaped = text;
    // Backslashes go first. In the other order the one added before a quote would itself be
    // doubled, and the quote would end the string early.
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

QMessageBox::Icon boxIcon(MessageIcon icon)
{
    switch (icon) {
    case MessageIcon::Information:
        return QMessageBox::Information;
    case MessageIcon::Warning:
        return QMessageBox::Warning;
    case MessageIcon::Critical:
        return QMessageBox::Critical;
    case MessageIcon::Question:
        return QMessageBox::Question;
    // Any other value gives a box without an icon.
    default:
        return QMessageBox::NoIcon;
    }
}

}  // namespace

MainDlg::MainDlg(Gol &gol, ToolSettings &tool_settings, Paths paths, QWidget *parent)
    : QMainWindow(parent),
      gol_(gol),
      tool_settings_(tool_settings),
      paths_(std::move(paths)),
      queued_view_(new QueuedMainView(*this, this))
{
    buildFace();
    // Comes after buildFace, whose resize to the designed size would otherwise undo the placement.
    placeWindow();
    setWindowTitle(gol_.version.tool_name);
    setContextMenuPolicy(Qt::NoContextMenu);
    setAcceptDrops(true);
    setWindowIcon(window_helpers::resIcon(gol_.res, QStringLiteral("logo")));
    connect(this, &MainDlg::view_runed, this, &MainDlg::_runView);
}

void MainDlg::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // The wait before the load starts when the window is first shown, so a
    // window built only for its services (tests) never loads.
    if (!load_timer_started_) {
        // Show events come again each time the window is hidden and shown, so the flag keeps the
        // load to one run.
        load_timer_started_ = true;
        QTimer::singleShot(WAIT_VIEW, this, &MainDlg::_loadWait);
    }
}

void MainDlg::paintEvent(QPaintEvent *event)
{
    QMainWindow::paintEvent(event);
    // Once the empty window is on screen the wait is idle: the running view
    // is prepared then, after this paint.
    if (load_timer_started_ && !view_prepared_)
        QTimer::singleShot(0, this, &MainDlg::prepareRunningView);
}

void MainDlg::prepareRunningView()
{
    if (closed_ || view_prepared_)
        return;
    view_prepared_ = true;
    // The boxes' style goes first: set once the page exists, it would style
    // every one of its widgets again.
    setMessageBoxStyle(savedLanguage());
    // The page is built now, always before the load, which then fills it.
    prepared_face_ = prepareFace(*this);
    load_wait_ = new LoadWaitDlg(this);
    QFont bold_default = QApplication::font();
    bold_default.setBold(true);
    window_helpers::loadFontsAhead(Ui_ChipDldFace::fonts() << LoadWaitDlg::textFont() << QApplication::font()
                                                           << bold_default);
}

// The chip download window's workers use the monitor and this window's
// services, so that window goes first, then the monitor, whose threads
// report to this window.
MainDlg::~MainDlg()
{
    if (child_face_)
        delete child_face_->chipDownloadPage();
    else
        delete prepared_face_.chip_dld;
    kst_ck_ctrl_.reset();
}

void MainDlg::buildFace()
{
    setObjectName(QStringLiteral("MainWindow"));
    resize(DESIGN_SIZE);
    setFont(QFont(QStringLiteral("Times New Roman"), 10));
    auto *central = new QWidget(this);
    central->setObjectName(QStringLiteral("centralwidget"));
    central_layout_ = new QVBoxLayout(central);
    central_layout_->setObjectName(QStringLiteral("centralLayout"));
    central_layout_->setContentsMargins(0, 0, 0, 0);
    central_layout_->setSpacing(0);
    setCentralWidget(central);
    menuBar()->setObjectName(QStringLiteral("menubar"));
    // Its own font: re-styling the application (the message-box labels of
    // a language) must not give the bar the application's default font.
    menuBar()->setFont(font());
    menuBar()->setGeometry(0, 0, DESIGN_SIZE.width(), 25);
    statusBar()->setObjectName(QStringLiteral("statusBar"));
}

void MainDlg::placeWindow()
{
    QList<QRect> screens;
    for (const QScreen *screen : QGuiApplication::screens())
        screens << screen->geometry();
    // Without a result the size from buildFace stays.
    if (const auto geometry = window_helpers::mainWindowGeometry(screens, QCursor::pos()))
        setGeometry(*geometry);
}

MainView &MainDlg::view() { return *queued_view_; }

QString MainDlg::text(const char *key, const char *fallback) const
{
    // A catalogue that failed to load has no texts; its English one then serves.
    const QString text = gol_.language.getStr(QString::fromLatin1(key));
    return text.isEmpty() ? QString::fromUtf8(fallback) : text;
}

int MainDlg::savedLanguage() const
{
    // As the load will read it; only a guess, the load's own mode decides.
    FaceConfig saved;
    saved.loadFromFile(paths_.settings);
    const FaceConfig::Json mode = saved.getConfigValue("language");
    return mode.is_number_integer() ? mode.get<int>() : gol_.language.getMode();
}

void MainDlg::_loadWait()
{
    // Closed before the wait was over: nothing to load for.
    if (closed_)
        return;
    // A window painted late has not prepared its view in the wait.
    prepareRunningView();
    load_wait_->show(QStringLiteral("Loading"), [this] { return loadFun(); },
                     [this](bool ok) { setLoadResult(ok); });
}

// Runs off the interface thread, so nothing in here may touch a widget. A load step set from
// outside replaces the whole load, tool settings included.
bool MainDlg::loadFun()
{
    if (load_step_)
        return load_step_();
    if (!gol_.loadStartup(paths_.settings))
        return false;
    // A broken tool settings file keeps the built-in values; the file is
    // left for the operator to mend, and the window says so once it runs.
    tool_settings_.loadFromFile(paths_.tool_settings);
    return true;
}

void MainDlg::setLoadResult(bool ok)
{
    // Closed while loading: the window is gone, and so is the reason to go on.
    if (closed_)
        return;
    load_ok_ = ok;
    if (ok) {
        setMessageBoxStyle();
        emit view_runed();
        if (const QString refused = tool_settings_.loadError(); !refused.isEmpty()) {
            MessageRequest request;
            request.title = text("tool_cfg", "Tool settings");
            request.mode = MessageMode::Ok;
            request.icon = MessageIcon::Warning;
            request.text = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(paths_.tool_settings), refused).toHtmlEscaped();
            request.informative = text("tool_cfg_mend", "No download runs until the file is mended.");
            setMessageView(request);
        }
    } else {
        // Without a catalogue the boxes keep the toolkit's own texts.
        if (box_style_mode_ >= 0) {
            box_style_mode_ = -1;
            if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance()))
                app->setStyleSheet(QString());
        }
        MessageRequest request;
        request.title = text("init_err", "Init Error");
        request.mode = MessageMode::Ok;
        request.icon = MessageIcon::Critical;
        request.text = Function::getHtmlStr(text("init_f_err", "Resource file corrupted!"), COLOR_FAIL, 4, true);
        request.informative = text("exit", "Exit");
        request.callback = [this](bool) { _runError(); };
        setMessageView(request);
    }
    emit load_finished(ok);
}

void MainDlg::_runError() { close(); }

void MainDlg::_runView()
{
    status_label_ = new QLabel(this);
    status_label_->setObjectName(QStringLiteral("statusLabel"));
    status_label_->setAlignment(Qt::AlignBottom | Qt::AlignLeft);
    status_label_->setFont(QFont(QStringLiteral("Times New Roman"), 10));
    statusBar()->addWidget(status_label_);
    connect(this, &MainDlg::status_view, status_label_, &QLabel::setText);
    // The status bar neither widens the window nor grows in height for its
    // line (a mixed-font line is taller than the bar's font): both follow
    // the line shown, so it is never cut, also at large display scales.
    connect(this, &MainDlg::status_view, this, [this] {
        status_label_->setMinimumSize(0, 0);
        status_label_->setMinimumSize(status_label_->sizeHint());
        // Once the bar has laid out the new line.
        QTimer::singleShot(0, this, [this] { statusBar()->setMinimumWidth(statusBar()->sizeHint().width()); });
    });

    child_face_ = std::make_unique<ChildFaceControl>(*this, std::exchange(prepared_face_, {}));
    child_face_->initFaceConfig();
    child_face_->initFaceView(true);

    kst_ck_ctrl_ = std::make_unique<KestrelConnectCtrl>(
        gol_.kestrel, view(), gol_.language, gol_.version, gol_.face_cfg,
        [&res = gol_.res] { return res.findFile(QStringLiteral("kst_full_app")); });

    update_dld_url.clear();
    new_version.clear();
    startVersionCheck(*this);
    kst_ck_ctrl_->startCheck();
}

// Decides for one drag event whether the page takes the file, and marks the event to match. An
// empty result means refused.
QString MainDlg::takeDrag(QDropEvent &event)
{
    FacePage *page = child_face_ ? child_face_->chipDownloadPage() : nullptr;
    const QString path = droppedLocalFile(event.mimeData());
    // The tests stop at the first that fails: page is checked for null before use, and
    // acceptAsCopy is reached only for a file the page wants at that point.
    if (!page || path.isEmpty() || !page->acceptsFileDrop(path, mapToGlobal(dropEventPos(event)))
        || !acceptAsCopy(event)) {
        event.ignore();
        return QString();
    }
    return path;
}

void MainDlg::dragEnterEvent(QDragEnterEvent *event) { takeDrag(*event); }

// Asked again on each move, since the answer depends on where the pointer is.
void MainDlg::dragMoveEvent(QDragMoveEvent *event) { takeDrag(*event); }

void MainDlg::dropEvent(QDropEvent *event)
{
    const QString path = takeDrag(*event);
    if (path.isEmpty())
        return;
    // The file's message boxes open after the drop has ended, so the program
    // the file was dragged from is not held until they close.
    const QPoint global_pos = mapToGlobal(dropEventPos(*event));
    QTimer::singleShot(0, this, [this, path, global_pos] {
        // The event no longer exists when this runs, so path and point were copied. The page is
        // looked up anew.
        if (FacePage *page = child_face_ ? child_face_->chipDownloadPage() : nullptr)
            page->dropFile(path, global_pos);
    });
}

void MainDlg::closeEvent(QCloseEvent *event)
{
    // Set before anything else, so that a load timer still pending or a load ending later gives
    // up.
    closed_ = true;
    if (kst_ck_ctrl_)
        kst_ck_ctrl_->stopCheck();
    // Follows stopCheck, because the monitor works on the same gol_.kestrel.
    gol_.kestrel.kestrel.close();
    // Without a finished load the values in memory need not be those of the file, and saving would
    // overwrite it with them.
    if (save_config && load_ok_)
        gol_.saveSettings(paths_.settings);
    event->accept();
}

// Blocks until the box is closed and builds a widget, so it belongs on the interface thread; other
// threads go through setToMessageView.
bool MainDlg::setMessageView(const MessageRequest &request, QWidget *parent)
{
    QMessageBox box(parent ? parent : this);
    box.setWindowIcon(window_helpers::resIcon(gol_.res, QStringLiteral("logo")));
    box.setWindowTitle(request.title);
    box.setIcon(boxIcon(request.icon));
    if (!request.text.isEmpty())
        box.setText(request.text);
    if (!request.informative.isEmpty())
        box.setInformativeText(request.informative);
    // The button that counts as yes: Ok for the Ok and OkCancel modes, Yes for YesNo.
    QMessageBox::StandardButton accepting = QMessageBox::Ok;
    switch (request.mode) {
    case MessageMode::YesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        accepting = QMessageBox::Yes;
        break;
    case MessageMode::OkCancel:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        break;
    default:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    }
    const bool accepted = MessageBox::exec(box) == accepting;
    if (request.callback) {
        // An exception from the callback is dropped, so the caller still gets the answer.
        try {
            request.callback(accepted);
        } catch (...) {
        }
    }
    return accepted;
}

// Writes one rule per table row, matching a button by its built-in text and setting the shown one.
// In English the row "&Yes" gives QMessageBox QPushButton[text="&Yes"]{qproperty-text:"Yes";}. Any
// mode but English takes the Chinese labels.
QString MainDlg::messageBoxStyleSheet(int mode)
{
    QString sheet;
    for (const ButtonLabel &label : BUTTON_LABELS) {
        const QString shown = QString::fromUtf8(mode == LANGUAGE_ENGLISH ? label.english : label.chinese);
        sheet += QStringLiteral("QMessageBox QPushButton[text=%1]{qproperty-text:%2;}")
                     .arg(quoted(QString::fromUtf8(label.builtin)), quoted(shown));
    }
    return sheet;
}

void MainDlg::setMessageBoxStyle(int mode)
{
    if (mode < 0)
        mode = gol_.language.getMode();
    // Setting an application style sheet restyles all widgets, so a repeated mode is skipped. The
    // field starts at -1, which lets the first real mode through.
    if (mode == box_style_mode_)
        return;
    box_style_mode_ = mode;
    if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance()))
        app->setStyleSheet(messageBoxStyleSheet(mode));
}

void MainDlg::setStatusView(const QString &text, HtmlColor color, int size, bool bold)
{
    sendStatusView(Function::getHtmlStr(text, color, size, bold));
}

bool MainDlg::onInterfaceThread() const { return QThread::currentThread() == thread(); }

// On the interface thread this returns after the box was answered; from another thread it returns
// at once, and the box opens later.
void MainDlg::setToMessageView(MessageRequest request)
{
    if (!onInterfaceThread()) {
        queued_view_->setToMessageView(std::move(request));
        return;
    }
    setMessageView(request);
}

void MainDlg::sendStatusView(const QString &text) { emit status_view(text); }

void MainDlg::sendUpdateDlgView(const QString &message, const QString &progress_text)
{
    emit update_dlg_view(message, progress_text);
}

void MainDlg::setMegView(const QString &message) { emit update_dlg_message(message); }

void MainDlg::setProgressBarView(int maximum, int value) { emit update_dlg_progress(maximum, value); }

void MainDlg::setUpdateDlgClose() { emit update_dlg_close(); }

void MainDlg::seeHelpDoc()
{
    if (!onInterfaceThread()) {
        queued_view_->seeHelpDoc();
        return;
    }
    // Before the running view exists there is no menu control, and the request is dropped.
    if (child_face_)
        child_face_->menuCtrl()->seeHelpDoc();
}

void MainDlg::openWithDefaultApp(const QString &path)
{
    if (!onInterfaceThread()) {
        queued_view_->openWithDefaultApp(path);
        return;
    }
    // When no program opens the file, the operator at least gets to see where it is.
    if (!DesktopCalls::openWithDefaultApp(path))
        DesktopCalls::revealInFileManager(path);
}
