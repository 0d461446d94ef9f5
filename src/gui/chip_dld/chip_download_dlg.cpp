#include "chip_dld/chip_download_dlg.h"

#include "chip/chip_dld_run.h"
#include "chip/fun_control.h"
#include "chip/kestrel_control.h"
#include "chip/log_control.h"
#include "chip/offline_triad.h"
#include "chip/production_line.h"
#include "chip_dld/chip_dld_rules.h"
#include "chip_dld/kestrel_test_dlg.h"
#include "chip_dld/operation_log_view.h"
#include "chip_dld/project_tree_control.h"
#include "config/tool_settings.h"
#include "fun/function.h"
#include "gol.h"
#include "kestrel/kestrel_connect_ctrl.h"
#include "project/project_result.h"
#include "widgets/my_qcombo_box.h"
#include "widgets/window_helpers.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabBar>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>

namespace {

// The number list runs from 0 to this value, so it has 11 entries.
constexpr int PROJECT_NUMBER_MAX = 10;
// Tabs 0 to 2 can be stored and restored; the test functions tab at index 3 falls outside.
constexpr int SELECTABLE_TABS = 3;
constexpr int RESULT_SIZE_DEFAULT = 3;

} // namespace

void ChipDownloadDlg::MonitorLink::setSuspend()
{
    // The monitor is looked up on each call and not kept, because it is made after this window.
    // While there is none, the call does nothing.
    if (KestrelConnectCtrl *monitor = frame_.monitor ? frame_.monitor() : nullptr)
        monitor->setSuspend();
}

void ChipDownloadDlg::MonitorLink::setContinue()
{
    if (KestrelConnectCtrl *monitor = frame_.monitor ? frame_.monitor() : nullptr)
        monitor->setContinue();
}

ChipDownloadDlg::ChipDownloadDlg(ChipDldFrame frame, QWidget *parent)
    : FacePage(parent), frame_(std::move(frame)), clock_(LogControl::steadySeconds)
{
    setObjectName(QStringLiteral("ChipDownloadDlg"));
    ui_.setupUi(this);
    finishForm();
    log_view_ = new OperationLogView(ui_.logPEdit);
    connect(log_view_, &OperationLogView::saveRequested, this, &ChipDownloadDlg::saveLog);
    Gol &gol = frame_.gol;
    log_ctrl_ = std::make_unique<LogControl>([this](const QString &html, bool clear) { setLogView(html, clear); },
                                             gol.language);
    pj_ctrl_ = makeProjectControl(*this);
    off_triad_ = std::make_unique<OfflineTriad>(gol.kestrel, monitor_link_, *log_ctrl_, gol.language, *this);
    kst_ctrl_ = std::make_unique<KestrelControl>(gol.kestrel, monitor_link_, *log_ctrl_, gol.language, *this);
    fun_ctrl_ = std::make_unique<FunControl>(gol.kestrel, gol.chip.chip_ctrl, monitor_link_, *log_ctrl_,
                                             gol.language, *this);
    run_ctrl_ = std::make_unique<DownloadRun>([&gol]() -> Project & { return *gol.cur_project; },
                                              [&gol](const Project &, QString &error) { return gol.keepCurrentMac(error); },
                                              gol.chip, gol.kestrel, monitor_link_, *log_ctrl_, gol.language, *this);
}

// Shuts down in a fixed order: no new automatic starts, then the running work, then the controls.
ChipDownloadDlg::~ChipDownloadDlg()
{
    // Empty callbacks come first, so the polling thread cannot ask for another run during the
    // shutdown.
    if (KestrelConnectCtrl *monitor = frame_.monitor ? frame_.monitor() : nullptr)
        monitor->setAutoStart({}, {});
    // The workers report to this window: they end before it goes.
    run_ctrl_->stop();
    // The self-test has its own run, which uses the shared device and must end before this window
    // goes.
    if (kestrel_test_dlg_)
        kestrel_test_dlg_->wait();
    // The controls are released by hand while the log control and the widgets they report to still
    // exist.
    run_ctrl_.reset();
    fun_ctrl_.reset();
    kst_ctrl_.reset();
    off_triad_.reset();
    // Done last, when the controls are gone. The device object is reached through Gol and outlives
    // this window, so it is left with its stop mark off.
    frame_.gol.kestrel.setStop(false);
}

// ---- start-up ---------------------------------------------------------------

void ChipDownloadDlg::finishForm()
{
    // The mode list opens as wide as its longest text.
    ui_.cfgModeCBox = new MyQComboBox(ui_.cfgModeGBox, ui_.cfgModeCBox, ui_.cfgModeLayout);
    showProgress(0);
    // Its rules are the tabs': on the bar alone, the pages keep the plain style.
    ui_.tabWidget->tabBar()->setStyleSheet(window_helpers::getMyTabWidgetContent());
    for (QLineEdit *field : {ui_.offlineTimesLEdit, ui_.addrLEdit, ui_.sizeLEdit, ui_.modeLEdit})
        window_helpers::fitFieldToLength(field);
    ui_.tabWidget->setTabVisible(DEBUG_TAB_INDEX, false);
    ui_.addrLEdit->setText(QStringLiteral("0"));
    ui_.sizeLEdit->setText(QStringLiteral("100"));
    ui_.modeLEdit->setText(QStringLiteral("0"));
    ui_.outVddCBox->clear();
    ui_.outVddCBox->addItems({QStringLiteral("1.8V"), QStringLiteral("2.6V"), QStringLiteral("3.3V"),
                              QStringLiteral("5V")});
    ui_.outVddCBox->setCurrentIndex(1);
}

void ChipDownloadDlg::initFaceConfig()
{
    const FaceConfig &cfg = frame_.gol.face_cfg;
    // Any stored value other than the file mode, even an unknown number, falls back to custom
    // mode.
    cfg_mode_ = cfg.value<int>("cfg_mode", CFG_MODE_CUSTOM) == CFG_MODE_FILE ? CFG_MODE_FILE : CFG_MODE_CUSTOM;
    cfg_file_ = QString::fromStdString(cfg.value<std::string>("cfg_file", ""));
    triad_file_ = QString::fromStdString(cfg.value<std::string>("triad_file", ""));
    // A stored number out of range is moved to the nearest end: 25 becomes 10 and -3 becomes 0.
    pj_number_ = std::clamp(cfg.value<int>("pj_number", 0), 0, PROJECT_NUMBER_MAX);
    // Read in a wider type than the field has, so that a negative or too large value is noticed
    // and replaced by 100 instead of wrapping round.
    const long long times = cfg.value<long long>("off_times", 100);
    off_times_ = times >= 0 && times <= OFFLINE_TIMES_MAX ? static_cast<std::uint32_t>(times) : 100;
    // The password is not read from the settings, so it has to be typed again.
    ui_.offlinePasswordLEdit->clear();
    // The unlock gesture starts over as well: the button is hidden and the click count below is
    // cleared.
    ui_.kestrelTestBt->hide();
    click_count_ = 0;
    run_state_ = false;
    hovered_ = false;
}

void ChipDownloadDlg::initFaceView(bool first)
{
    applyCfgModeView();
    selectCurrentProject();
    setCfgFileView(Function::getAbsPath(cfg_file_));
    ui_.triadFilePathLEdit->setText(Function::getAbsPath(triad_file_));
    {
        const QSignalBlocker block(ui_.tabWidget);
        const int saved = frame_.gol.face_cfg.value<int>("fun_sel", 0);
        ui_.tabWidget->setCurrentIndex(saved >= 0 && saved < SELECTABLE_TABS ? saved : 0);
    }
    pj_ctrl_->setPorjectView();
    {
        const QSignalBlocker block(ui_.projectNumCBox);
        ui_.projectNumCBox->clear();
        for (int n = 0; n <= PROJECT_NUMBER_MAX; ++n)
            ui_.projectNumCBox->addItem(QString::number(n));
        ui_.projectNumCBox->setCurrentIndex(pj_number_);
    }
    ui_.setToProjectBt->setEnabled(pj_number_ > 0);
    {
        const QSignalBlocker block(ui_.offlineTimesLEdit);
        ui_.offlineTimesLEdit->setText(QString::number(off_times_));
    }
    if (first && cfg_mode_ == CFG_MODE_FILE && !frame_.gol.keptMacStore().isEmpty()) {
        MessageRequest notice{text("load_cfg"), MessageMode::Ok, MessageIcon::Warning,
                              Function::getAbsPath(cfg_file_),
                              text("mac_kept_in").arg(QDir::toNativeSeparators(frame_.gol.keptMacStore())), {}};
        setToMessageView(std::move(notice));
    }
    if (first) {
        connectHandlers();
        setupKeyboard();
        // The monitor is made right after this view; it exists at the next turn.
        QTimer::singleShot(0, this, &ChipDownloadDlg::connectAutoStart);
    }
    if (frame_.set_chip_enable)
        frame_.set_chip_enable(cfg_mode_ == CFG_MODE_CUSTOM);
}

// Gives the monitor two callbacks, one that asks whether to start and one that starts. Without a
// monitor nothing is set, and runs start only from the button.
void ChipDownloadDlg::connectAutoStart()
{
    KestrelConnectCtrl *monitor = frame_.monitor ? frame_.monitor() : nullptr;
    if (!monitor)
        return;
    // A chip newly connected starts the run when the current project asks for it.
    Gol &gol = frame_.gol;
    // Called on the polling thread, possibly while this window goes: the
    // start is checked for it on the interface thread.
    monitor->setAutoStart([&gol] { return gol.cur_project->auto_start.getEnable(); },
                          [window = QPointer<ChipDownloadDlg>(this)] {
                              // The application object receives the call because it outlives the
                              // window. The guarded pointer is then tested on the interface
                              // thread, where the window is destroyed, so it cannot vanish between
                              // the test and the start.
                              QMetaObject::invokeMethod(
                                  qApp,
                                  [window] {
                                      if (window)
                                          window->startRun();
                                  },
                                  Qt::QueuedConnection);
                          });
}

void ChipDownloadDlg::connectHandlers()
{
    // Direct on the interface thread, queued from a worker's.
    connect(this, &ChipDownloadDlg::progress_view, this, &ChipDownloadDlg::showProgress);
    connect(this, &ChipDownloadDlg::download_over, this, &ChipDownloadDlg::onDownloadOver);
    connect(this, &ChipDownloadDlg::project_view, this, &ChipDownloadDlg::onProjectView);

    connect(ui_.cfgModeCBox, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &ChipDownloadDlg::onCfgModeChanged);
    connect(ui_.saveCfgToFileBt, &QPushButton::clicked, this, [this] { pj_ctrl_->saveProjectToFile(); });
    connect(ui_.loadCfgBt, &QPushButton::clicked, this, [this] { pj_ctrl_->loadProjectFromFile(); });
    connect(ui_.projectTreeWidget, &QTreeWidget::customContextMenuRequested, this,
            &ChipDownloadDlg::onTreeContextMenu);
    ui_.projectTreeWidget->viewport()->installEventFilter(this);
    connect(ui_.dldMacCBox, &QCheckBox::clicked, this, [this](bool on) { pj_ctrl_->setDldMacSelect(on); });
    connect(ui_.dldTriadCBox, &QCheckBox::clicked, this, [this](bool on) { pj_ctrl_->setDldTriadSelect(on); });
    connect(ui_.dldEncryptCBox, &QCheckBox::clicked, this, [this](bool on) { pj_ctrl_->setDldEncryptSelect(on); });
    connect(ui_.tabWidget, &QTabWidget::currentChanged, this, &ChipDownloadDlg::onTabChanged);
    ui_.tabWidget->installEventFilter(this);
    ui_.tabWidget->tabBar()->installEventFilter(this);
    ui_.funTab->installEventFilter(this);
    connect(ui_.projectNumCBox, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &ChipDownloadDlg::onProjectNumberChanged);
    connect(ui_.offlineTimesLEdit, &QLineEdit::textChanged, this, &ChipDownloadDlg::onOfflineTimesChanged);
    connect(ui_.offlineTimesLEdit, &QLineEdit::editingFinished, this, &ChipDownloadDlg::onOfflineTimesFinished);
    ui_.runCtrlBt->installEventFilter(this);
    connect(ui_.runCtrlBt, &QPushButton::clicked, this, &ChipDownloadDlg::onRunClicked);
    ui_.splitter->installEventFilter(this);
    connect(ui_.splitter, &QSplitter::splitterMoved, this, [this] {
        const QList<int> sizes = ui_.splitter->sizes();
        if (sizes.size() == 2 && sizes[0] + sizes[1] > 0)
            left_share_ = double(sizes[0]) / (sizes[0] + sizes[1]);
    });

    const auto job = [this](QPushButton *button, std::function<void()> action) {
        connect(button, &QPushButton::clicked, this, [this, action = std::move(action)] { guarded(action); });
    };
    job(ui_.delProjectBt, [this] { kst_ctrl_->deleteProject(pj_number_); });
    job(ui_.setToProjectBt, [this] { kst_ctrl_->setToCurrent(pj_number_); });
    job(ui_.autoOffDldBt, [this] { kst_ctrl_->setStartOfflineDownload(); });
    job(ui_.readMacBt, [this] { kst_ctrl_->readMac(pj_number_); });
    job(ui_.setOfflineBt,
        [this] { kst_ctrl_->setOffline(pj_number_, off_times_, ui_.offlinePasswordLEdit->text()); });
    job(ui_.getOfflineBt, [this] { kst_ctrl_->getOffline(pj_number_); });
    job(ui_.lockChipCkBt, [this] { fun_ctrl_->lock(); });
    job(ui_.unlockChipCkBt, [this] { fun_ctrl_->unlock(); });
    job(ui_.resetChipBt, [this] { fun_ctrl_->resetChip(); });
    job(ui_.eraseChipBt, [this] { fun_ctrl_->eraseChip(); });
    job(ui_.readEfuseBt, [this] { fun_ctrl_->readEfuse(); });
    job(ui_.readChipInfoBt, [this] { fun_ctrl_->readChipInfo(); });
    job(ui_.rdInfoButton, [this] { fun_ctrl_->readChipFlash(text("rd_info"), 16, 240, 1, true); });
    job(ui_.rfChipPhyInfoButton, [this] {
        fun_ctrl_->readChipFlash(text("rd_phy_info"), 1024, 3072, 1, false,
                                 [this](const Bytes &bytes) { onPhyRead(bytes); });
    });
    job(ui_.rdChipMacButton, [this] { fun_ctrl_->readChipFlash(text("rd_mac"), 256, 32, 1, true); });
    job(ui_.kestrelTestBt, [this] { openKestrelTest(); });
    connect(ui_.loadTriadFileBt, &QPushButton::clicked, this, [this] { off_triad_->loadFile(triad_file_); });
    job(ui_.readTriadBt, [this] { off_triad_->read(); });
    job(ui_.delTriadBt, [this] { off_triad_->deleteAll(); });
    job(ui_.dldTriadBt, [this] { off_triad_->download(triad_file_); });
    job(ui_.readExtFlashBt, [this] { readExtFlash(); });
    job(ui_.eraseExtFlashBt, [this] { kst_ctrl_->eraseExtFlash(); });
    job(ui_.outVddBt, [this] { kst_ctrl_->setVddOutVoltage(ui_.outVddCBox->currentIndex()); });
    job(ui_.sendTrigerBt, [this] { sendTriger(); });
    job(ui_.getAdcBt, [this] { kst_ctrl_->getAdc(); });
    job(ui_.readChipBt, [this] { readChipWithFields(); });
}

// Sets the captions that come from the language catalogue. It can be repeated, because the mode
// and the look of the run button are taken from the fields and not from the widgets.
void ChipDownloadDlg::reflashFaceView()
{
    ui_.cfgModeGBox->setTitle(text("dld_pj_cfg"));
    log_view_->setMenuTexts({text("log_copy"), text("log_select_all"), text("log_save_as")});
    ui_.saveCfgToFileBt->setText(text("save_cfg_f"));
    ui_.cfgFileLabel->setText(text("cfg_f"));
    ui_.loadCfgBt->setText(text("load_cfg"));
    ui_.projectGBox->setTitle(text("pj_dld_cfg"));
    ui_.dldMacCBox->setText(text("dld_mac"));
    ui_.dldTriadCBox->setText(text("dld_triad"));
    ui_.dldEncryptCBox->setText(text("dld_encrypt"));
    // Tabs are addressed by position; index 3 is left out because its caption is fixed.
    ui_.tabWidget->setTabText(0, text("kst_ctrl"));
    ui_.tabWidget->setTabText(1, text("fun_ctrl"));
    ui_.tabWidget->setTabText(2, text("off_triad"));
    ui_.projectNumLabel->setText(text("pj_number"));
    ui_.delProjectBt->setText(text("del_pj"));
    ui_.setToProjectBt->setText(text("set_to_cur"));
    ui_.autoOffDldBt->setText(text("statr_auto_dld"));
    ui_.readMacBt->setText(text("rd_mac"));
    ui_.offlineTimesLabel->setText(text("off_times"));
    ui_.offlinePasswordLabel->setText(text("off_password"));
    ui_.setOfflineBt->setText(text("off_set"));
    ui_.getOfflineBt->setText(text("off_get"));
    ui_.lockChipCkBt->setText(text("lock"));
    ui_.unlockChipCkBt->setText(text("unlock"));
    ui_.resetChipBt->setText(text("rst_chip"));
    ui_.eraseChipBt->setText(text("er_chip"));
    ui_.readEfuseBt->setText(text("rd_efuse"));
    ui_.readChipInfoBt->setText(text("rd_chip_info"));
    ui_.rdInfoButton->setText(text("rd_info"));
    ui_.rfChipPhyInfoButton->setText(text("rd_phy_info"));
    ui_.rdChipMacButton->setText(text("rd_mac"));
    ui_.loadTriadFileBt->setText(text("load"));
    ui_.readTriadBt->setText(text("rd_triad_info"));
    ui_.delTriadBt->setText(text("del_triad"));
    ui_.dldTriadBt->setText(text("dld_data"));
    {
        // Clearing and refilling moves the index, which would otherwise look like the user
        // changing the mode.
        const QSignalBlocker block(ui_.cfgModeCBox);
        ui_.cfgModeCBox->clear();
        ui_.cfgModeCBox->addItems({text("define_cfg"), text("dld_cfg_md")});
        // The mode value doubles as the item index, so the two captions above must keep their
        // order.
        ui_.cfgModeCBox->setCurrentIndex(cfg_mode_);
    }
    showRunLook();
    pj_ctrl_->resetProjectItemView();
    // Comes last, since the accessible names are taken from the captions set above.
    nameControls();
}

// ---- configuration mode -----------------------------------------------------

void ChipDownloadDlg::applyCfgModeView()
{
    // A project from a configuration file is not edited here: its path and load button appear, the
    // save button goes and the three check boxes are locked.
    const bool file_mode = cfg_mode_ == CFG_MODE_FILE;
    ui_.saveCfgToFileBt->setVisible(!file_mode);
    ui_.cfgFileLabel->setVisible(file_mode);
    ui_.cfgFilePathLEdit->setVisible(file_mode);
    ui_.loadCfgBt->setVisible(file_mode);
    ui_.dldMacCBox->setEnabled(!file_mode);
    ui_.dldTriadCBox->setEnabled(!file_mode);
    ui_.dldEncryptCBox->setEnabled(!file_mode);
}

// Moves the shared pointer to the project of the current mode. The run and the automatic start
// read through it, so a caller must make sure that no run is busy.
void ChipDownloadDlg::selectCurrentProject()
{
    Gol &gol = frame_.gol;
    gol.cur_project = cfg_mode_ == CFG_MODE_FILE ? &gol.cfg_project : &gol.edit_project;
}

void ChipDownloadDlg::onCfgModeChanged(int mode)
{
    // The index is -1 when the list is empty. The second test ignores a change to the mode already
    // in use.
    if (mode < 0 || mode == cfg_mode_)
        return;
    // The run works on the current project; it keeps it until it ends.
    if (run_ctrl_->isBusy()) {
        const QSignalBlocker block(ui_.cfgModeCBox);
        // Puts the list back to the mode that is still in force.
        ui_.cfgModeCBox->setCurrentIndex(cfg_mode_);
        return;
    }
    cfg_mode_ = mode;
    frame_.gol.face_cfg.setConfig("cfg_mode", cfg_mode_);
    // The pointer must move before the views below are redrawn, or they would show the project of
    // the old mode.
    selectCurrentProject();
    if (frame_.set_chip_enable)
        frame_.set_chip_enable(cfg_mode_ == CFG_MODE_CUSTOM);
    applyCfgModeView();
    pj_ctrl_->setPorjectView();
    pj_ctrl_->resetProjectItemView();
}

// Stored as a relative path but shown as an absolute one; initFaceView turns the stored form back
// in the same way.
void ChipDownloadDlg::setCfgFile(const QString &path)
{
    cfg_file_ = Function::getRelPath(path);
    frame_.gol.face_cfg.setConfig("cfg_file", cfg_file_.toStdString());
    setCfgFileView(Function::getAbsPath(path));
}

void ChipDownloadDlg::setCfgFileView(const QString &path)
{
    ui_.cfgFilePathLEdit->setText(path);
}

// Only shows a state that the project control has decided. The user's press takes the other way,
// from the clicked signal to the control.
void ChipDownloadDlg::setDldMacSelect(bool state)
{
    const QSignalBlocker block(ui_.dldMacCBox);
    ui_.dldMacCBox->setChecked(state);
}

void ChipDownloadDlg::setDldTriadSelect(bool state)
{
    const QSignalBlocker block(ui_.dldTriadCBox);
    ui_.dldTriadCBox->setChecked(state);
}

void ChipDownloadDlg::setDldEncryptSelect(bool state)
{
    const QSignalBlocker block(ui_.dldEncryptCBox);
    ui_.dldEncryptCBox->setChecked(state);
}

void ChipDownloadDlg::logNotes(const QString &heading, const QStringList &lines)
{
    log_ctrl_->clear();
    log_ctrl_->setStartRecord();
    log_ctrl_->setLogView({heading}, {COLOR_HEAD}, {}, LOG_HEAD_STEP);
    for (const QString &line : lines)
        log_ctrl_->setLogView({line}, {COLOR_WARN}, {}, LOG_HEAD_DETAIL);
}

// Used for dropped files too. Returns false without touching the file while a run is busy, because
// loading would change the project under it.
bool ChipDownloadDlg::openProjectFile(const QString &path)
{
    if (run_ctrl_->isBusy())
        return false;
    return pj_ctrl_->openProjectFile(path);
}

void ChipDownloadDlg::onTreeContextMenu(const QPoint &pos)
{
    if (run_ctrl_->isBusy())
        return;
    // Over the empty part of the tree the item is null and is passed on as such. Unlike left
    // clicks, this is not limited to custom mode.
    pj_ctrl_->rightClicked(ui_.projectTreeWidget->itemAt(pos));
}

// ---- tabs and fields ----------------------------------------------------------

void ChipDownloadDlg::onTabChanged(int index)
{
    // The test functions tab is never the one restored at start.
    if (index >= 0 && index < SELECTABLE_TABS)
        frame_.gol.face_cfg.setConfig("fun_sel", index);
}

void ChipDownloadDlg::onProjectNumberChanged(int index)
{
    // An empty list reports -1, which is not a project number.
    if (index < 0)
        return;
    pj_number_ = index;
    frame_.gol.face_cfg.setConfig("pj_number", pj_number_);
    // Project 0 cannot be chosen as the target of this button; the numbers from 1 up can.
    ui_.setToProjectBt->setEnabled(pj_number_ > 0);
}

// Stores each valid number as it is typed. An empty field changes nothing, so off_times_ keeps the
// last accepted value.
void ChipDownloadDlg::onOfflineTimesChanged(const QString &text)
{
    const OfflineTimesEdit edit = checkOfflineTimes(text);
    if (edit.action == OfflineTimesEdit::Accept) {
        off_times_ = edit.value;
        frame_.gol.face_cfg.setConfig("off_times", off_times_);
    } else if (edit.action == OfflineTimesEdit::TakeBack) {
        // Setting the text raises the change signal and runs this method again at once. It ends
        // because each round shortens the text until it is valid or empty.
        ui_.offlineTimesLEdit->setText(edit.retype);
    }
}

// If the field is left empty, the last accepted number is put back, so the display agrees with
// what setOffline would send.
void ChipDownloadDlg::onOfflineTimesFinished()
{
    if (ui_.offlineTimesLEdit->text().trimmed().isEmpty())
        ui_.offlineTimesLEdit->setText(QString::number(off_times_));
}

// ---- run button ---------------------------------------------------------------

void ChipDownloadDlg::onRunClicked()
{
    if (run_state_) {
        // A second press right after the start is taken as a double click.
        if (now() - run_start_time_ < 2.0)
            return;
        run_ctrl_->stop();
        // The run is over for the operator: what it still reports leaves the bar alone.
        progress_frozen_ = true;
        run_state_ = false;
        hovered_ = false;
        showRunLook();
        return;
    }
    startRun();
}

void ChipDownloadDlg::startRun()
{
    if (run_state_ || isBusy())
        return;
    setLogView(QString(), true);
    showResult(0);
    showReason(0);
    progress_frozen_ = false;
    last_percent_sent_ = 0;
    showProgress(0);
    // Another window of this station may have taken values since.
    if (frame_.gol.cur_project == &frame_.gol.cfg_project && frame_.gol.refreshKeptMac())
        serveTreeRefresh(*pj_ctrl_, mac_reflash, 0);
    run_ctrl_->setReadBack(frame_.gol.face_cfg.value<bool>("verify_dld", false));
    // Without its settings a download would take the project's MAC where the line's pool was meant.
    if (const QString refused = frame_.tool_settings ? frame_.tool_settings->loadError() : QString(); !refused.isEmpty()) {
        setLogView(Function::getHtmlColorStr(text("tool_cfg_refused").arg(refused.toHtmlEscaped()), COLOR_FAIL), false);
        return;
    }
    attachProductionLine();
    if (!run_ctrl_->start())
        return;
    // The chip in place has its run: a reset or a failure does not start another.
    if (KestrelConnectCtrl *monitor = frame_.monitor ? frame_.monitor() : nullptr)
        monitor->setChipServed();
    run_start_time_ = now();
    run_state_ = true;
    hovered_ = false;
    showRunLook();
}

// Decides anew at each start whether the run takes addresses from a production database and
// records its results there.
void ChipDownloadDlg::attachProductionLine()
{
    const QString database =
        frame_.tool_settings ? frame_.tool_settings->textValue(ToolSettings::RECORD_DATABASE_KEY) : QString();
    if (database.isEmpty()) {
        // The empty hooks also remove those left from an earlier run that had a database.
        run_ctrl_->setIdentityPool({});
        run_ctrl_->setRecorder({});
        return;
    }
    Gol &gol = frame_.gol;
    // Nothing here opens the database: the run does, on its own thread.
    const auto line = std::make_shared<const ProductionLine>(
        database, frame_.tool_settings->textValue(ToolSettings::STATION_NAME_KEY), gol.version.calcVersionStr());
    const KestrelConnectCtrl *monitor = frame_.monitor ? frame_.monitor() : nullptr;
    // Both hooks share ownership of line, so it lives on after this method for as long as the run
    // holds one of them.
    run_ctrl_->setIdentityPool([line](const Project &project) { return line->takeMac(project); });
    // The device's path waits for a report in transfer: asked on the run's thread.
    run_ctrl_->setRecorder([line, &gol, monitor](ProductionRecord &record, QString &error) {
        // Without a monitor the record gets an empty version list.
        const std::vector<int> version = monitor ? monitor->lastView().version : std::vector<int>{};
        return line->keep(record, ProductionLine::programmerOf(gol.kestrel.kestrel.dev().path(), *gol.devices, version),
                          error);
    });
}

void ChipDownloadDlg::applySplitterShare()
{
    const QList<int> sizes = ui_.splitter->sizes();
    if (sizes.size() != 2)
        return;
    const int total = sizes[0] + sizes[1];
    const int log_min = ui_.logPEdit->minimumSizeHint().width();
    int left = std::max(ui_.leftWidget->minimumSizeHint().width(), int(left_share_ * total + 0.5));
    left = std::max(0, std::min(left, total - log_min));
    if (left != sizes[0])
        ui_.splitter->setSizes({left, total - left});
}

// Draws the button from run_state_ and hovered_ alone, so a caller sets those first.
void ChipDownloadDlg::showRunLook()
{
    const RunButtonLook look = runButtonLook(run_state_, hovered_);
    ui_.runCtrlBt->setText(text(look.text_key));
    ui_.runCtrlBt->setStyleSheet(look.style);
}

// A value that is neither passed nor failed clears the label.
void ChipDownloadDlg::showResult(int result)
{
    if (result == DOWNLOAD_PASSED)
        ui_.runRetLabel->setText(Function::getHtmlColorStr(text("ret_success"), COLOR_SUCCESS));
    else if (result == DOWNLOAD_FAILED)
        ui_.runRetLabel->setText(Function::getHtmlColorStr(text("ret_fail"), COLOR_FAIL));
    else
        ui_.runRetLabel->clear();
}

void ChipDownloadDlg::showReason(int result)
{
    const RunVerdict &verdict = run_ctrl_->verdict();
    if (result != DOWNLOAD_FAILED || verdict.failed_step.isEmpty()) {
        ui_.runReasonLabel->clear();
        ui_.runReasonLabel->hide();
        return;
    }
    const QString why = !verdict.reason.isEmpty() ? verdict.reason : verdict.cause;
    ui_.runReasonLabel->setText(Function::getHtmlColorStr(
        (why.isEmpty() ? verdict.failed_step : verdict.failed_step + QStringLiteral(": ") + why).toHtmlEscaped(),
        COLOR_FAIL));
    ui_.runReasonLabel->show();
}

void ChipDownloadDlg::onDownloadOver(int result, int refresh_flags)
{
    showResult(result);
    showReason(result);
    run_state_ = false;
    hovered_ = false;
    showRunLook();
    serveTreeRefresh(*pj_ctrl_, refresh_flags, 0);
}

void ChipDownloadDlg::onProjectView(int refresh_flags, int parameter)
{
    serveTreeRefresh(*pj_ctrl_, refresh_flags, parameter);
}

void ChipDownloadDlg::showProgress(int percent)
{
    if (percent == last_value_shown_ || progress_frozen_)
        return;
    last_value_shown_ = percent;
    ui_.progressBar->setValue(percent);
}

// True while any worker, a monitor update or the self-test is going on. They share one device, so
// guarded and startRun allow a new job only when all are idle. Changing the mode or the project
// asks the run alone, because the run is what works on the current project.
bool ChipDownloadDlg::isBusy() const
{
    const KestrelConnectCtrl *monitor = frame_.monitor ? frame_.monitor() : nullptr;
    return run_ctrl_->isBusy() || kst_ctrl_->isBusy() || off_triad_->isBusy() || fun_ctrl_->isBusy()
        || (monitor && monitor->isUpdating()) || (kestrel_test_dlg_ && kestrel_test_dlg_->isRunning());
}

// ---- OperationView --------------------------------------------------------------

void ChipDownloadDlg::setToMessageView(MessageRequest request)
{
    // This and the calls below, up to openWithDefaultApp, are handed on to the main window. The
    // controls thus need only this object as their view.
    frame_.main.setToMessageView(std::move(request));
}

void ChipDownloadDlg::sendStatusView(const QString &text)
{
    frame_.main.sendStatusView(text);
}

void ChipDownloadDlg::sendUpdateDlgView(const QString &message, const QString &progress_text)
{
    frame_.main.sendUpdateDlgView(message, progress_text);
}

void ChipDownloadDlg::setMegView(const QString &message)
{
    frame_.main.setMegView(message);
}

void ChipDownloadDlg::setProgressBarView(int maximum, int value)
{
    // Goes to the main window; the bar of this window is served by setProgressView.
    frame_.main.setProgressBarView(maximum, value);
}

void ChipDownloadDlg::setUpdateDlgClose()
{
    frame_.main.setUpdateDlgClose();
}

void ChipDownloadDlg::seeHelpDoc()
{
    frame_.main.seeHelpDoc();
}

void ChipDownloadDlg::openWithDefaultApp(const QString &path)
{
    frame_.main.openWithDefaultApp(path);
}

void ChipDownloadDlg::setLogView(const QString &html, bool clear)
{
    // Both the lines of the log control and the clearing before a job or run end up here.
    log_view_->setLogView(html, clear);
}

// Turns a count into whole percent and sends it only when it differs from the last one. With a
// maximum of 1000, the values 500 to 509 all give 50 and cause one signal.
void ChipDownloadDlg::setProgressView(int maximum, int value)
{
    const int percent = progressPercent(maximum, value);
    // Swapping and comparing in one step keeps the filter right when a worker calls while the
    // interface thread resets the value.
    if (last_percent_sent_.exchange(percent) == percent)
        return;
    emit progress_view(percent);
}

void ChipDownloadDlg::setDownloadOver(int result, int refresh_flags)
{
    // Sent as a signal because the run reports from its own thread, while onDownloadOver changes
    // widgets.
    emit download_over(result, refresh_flags);
}

void ChipDownloadDlg::resetItemView(int refresh_flags, int parameter)
{
    emit project_view(refresh_flags, parameter);
}

ProjectCheckMessage ChipDownloadDlg::checkProjectResult(int result)
{
    // Success carries no message; other results are turned into a catalogue key and then into text
    // in the current language.
    if (result == static_cast<int>(ProjectResult::pj_success))
        return {true, {}};
    return {false, frame_.gol.language.getStr(QString::fromLatin1(projectResultKey(result)))};
}

void ChipDownloadDlg::setTriadFile(const QString &path)
{
    // Called by the triad worker on the interface thread.
    triad_file_ = Function::getRelPath(path);
    // The relative form is stored, as for the configuration file, and the field shows the absolute
    // one.
    frame_.gol.face_cfg.setConfig("triad_file", triad_file_.toStdString());
    ui_.triadFilePathLEdit->setText(Function::getAbsPath(path));
}

// Returns a copy made under the lock, so the caller can use it while another thread stores a new
// directory.
QString ChipDownloadDlg::getTempPathDir()
{
    std::lock_guard lock(temp_dir_mutex_);
    return temp_dir_;
}

// Takes the path of a file and keeps its directory: "/data/out/log.html" gives "/data/out". An
// empty path leaves the old one in place.
void ChipDownloadDlg::saveTempPathDir(const QString &path)
{
    if (path.isEmpty())
        return;
    std::lock_guard lock(temp_dir_mutex_);
    temp_dir_ = QFileInfo(path).absolutePath();
}

QString ChipDownloadDlg::getOpenFileName(const QString &title, const QString &dir, const QString &filter)
{
    // Without a file chooser in the frame the result is an empty path.
    return frame_.open_file ? frame_.open_file(title, dir, filter) : QString();
}

// Looks the key up on each call, so a caption follows the language that is set at that moment.
QString ChipDownloadDlg::text(const char *key) const
{
    return frame_.gol.language.getStr(QString::fromLatin1(key));
}
