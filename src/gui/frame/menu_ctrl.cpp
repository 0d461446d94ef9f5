/*
 * Builds the window's menu bar and carries out what its entries ask for. The texts are fetched
 * from the language catalogue while a menu is built, so a language change throws the menus away
 * and builds them anew. Choices of language, chip, rate and verification are written to the
 * interface settings, and the reflash methods then bring labels and check marks in line with the
 * stored state. The station and records windows, the help document and the firmware export are
 * also started from here, with live state read from the shared Gol object.
 */
#include "menu_ctrl.h"

#include "about_dlg.h"
#include "child_face_control.h"
#include "face_page.h"
#include "main_dlg.h"
#include "update_hooks.h"

#include "records/records_view.h"
#include "station/station_view.h"
#include "widgets/desktop_calls.h"
#include "widgets/window_helpers.h"

#include "config/recent_files.h"
#include "config/tool_settings.h"
#include "kestrel/kestrel_connect_ctrl.h"
#include "gol.h"
#include "language/language.h"
#include "platform/file_writer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QStyle>
#include <QSysInfo>

namespace {
// Resource key of the mark put on the chosen language, chip and rate.
const QString SEL_ICON = QStringLiteral("sel");
}  // namespace

// The main window is the QObject parent, so this controller is destroyed with it and the
// connections made here end too.
MenuCtrl::MenuCtrl(QMenuBar &menu_bar, MainDlg &main) : QObject(&main), menu_bar_(menu_bar), main_(main) {}

QString MenuCtrl::text(const char *key) const { return main_.gol().language.getStr(QString::fromLatin1(key)); }

// The menu owns the new action, so pointers kept to it go stale once that menu is deleted. The
// object name stays the same in every language, unlike the text.
QAction *MenuCtrl::addAction(QMenu *menu, const QString &name, const QString &text)
{
    QAction *action = menu->addAction(text);
    action->setObjectName(name);
    return action;
}

// The order of the calls is the order of the menus in the bar.
void MenuCtrl::initView()
{
    buildFileMenu();
    buildChipMenu();
    buildConnectMenu();
    buildLineMenu();
    buildHelpMenu();
}

// Replaces all menus by freshly built ones, the way new language texts reach them.
void MenuCtrl::reflashMenuView()
{
    // The old menus may be running the action that asked for this: they
    // leave the window now and are deleted once back in the event loop.
    for (QMenu *menu : std::as_const(menus_)) {
        menu->setParent(nullptr);
        menu->deleteLater();
    }
    // These hold pointers into the old menus, and the build methods append to the lists. Without
    // the clearing, the marks would later be set on deleted actions.
    menus_.clear();
    recent_menu_ = nullptr;
    chip_actions_.clear();
    rate_actions_.clear();
    menu_bar_.clear();
    initView();
}

void MenuCtrl::buildFileMenu()
{
    const Gol &gol = main_.gol();
    QMenu *file = menu_bar_.addMenu(text("file"));
    file->setObjectName(QStringLiteral("menu_file"));
    menus_ << file;
    QMenu *language = file->addMenu(window_helpers::resIcon(gol.res, QStringLiteral("language")), text("language"));
    language->setObjectName(QStringLiteral("menu_language"));
    // Without a saved language the mark goes to Chinese, the same default that chooseLanguage and
    // seeHelpDoc use.
    const int mode = gol.face_cfg.value<int>("language", LANGUAGE_CHINESE);
    const struct {
        const char *name;
        QString text;
        const char *shortcut;
        int mode;
    } choices[] = {
        {"action_chinese", QString::fromUtf8("中文"), "Ctrl+Alt+C", LANGUAGE_CHINESE},
        {"action_english", QStringLiteral("English"), "Ctrl+Alt+E", LANGUAGE_ENGLISH},
    };
    for (const auto &choice : choices) {
        QAction *action = addAction(language, QString::fromLatin1(choice.name), choice.text);
        action->setShortcut(QKeySequence(QString::fromLatin1(choice.shortcut)));
        if (choice.mode == mode)
            action->setIcon(window_helpers::resIcon(gol.res, SEL_ICON));
        // The mode is copied into the handler because the choices table is gone once this method
        // returns.
        connect(action, &QAction::triggered, this, [this, m = choice.mode] { chooseLanguage(m); });
    }
    file->addSeparator();
    recent_menu_ = file->addMenu(text("recent_file"));
    recent_menu_->setObjectName(QStringLiteral("menu_recent"));
    // Files come and go while the tool runs: the list is read as the menu opens.
    connect(file, &QMenu::aboutToShow, this, &MenuCtrl::reflashRecentView);
    // Filled now as well, so that the submenu has its right enabled state before the menu is first
    // opened.
    reflashRecentView();
    file->addSeparator();
    // Through the window's close, so that the settings are kept as on any close.
    QAction *exit = addAction(file, QStringLiteral("action_exit"), text("exit"));
    connect(exit, &QAction::triggered, &main_, &QWidget::close);
}

void MenuCtrl::buildChipMenu()
{
    const Gol &gol = main_.gol();
    QMenu *chip = menu_bar_.addMenu(text("chip"));
    chip->setObjectName(QStringLiteral("menu_chip"));
    menus_ << chip;
    // Created without a text; reflashCurChipView at the end of this method supplies it.
    cur_chip_action_ = addAction(chip, QStringLiteral("action_cur_chip"), QString());
    cur_chip_action_->setIcon(window_helpers::resIcon(gol.res, QStringLiteral("chip")));
    cur_chip_action_->setShortcut(QKeySequence(Qt::Key_F2));
    connect(cur_chip_action_, &QAction::triggered, this, &MenuCtrl::showCurrentChip);
    chip->addSeparator();
    sel_chip_menu_ = chip->addMenu(text("sel_chip"));
    sel_chip_menu_->setObjectName(QStringLiteral("menu_sel_chip"));
    // The flag outlives the menu, so a rebuild during a locked chip choice leaves the submenu
    // locked.
    sel_chip_menu_->setEnabled(chip_en_);
    const QStringList names = gol.chip.getChipNames();
    for (int i = 0; i < names.size(); ++i) {
        QAction *action = addAction(sel_chip_menu_, QStringLiteral("action_chip_%1").arg(i), names[i]);
        connect(action, &QAction::triggered, this, [this, name = names[i]] { chooseChip(name); });
        chip_actions_ << action;
    }
    // Has to follow the loop: it marks the current chip among the actions collected there.
    reflashCurChipView();
}

void MenuCtrl::buildConnectMenu()
{
    const Gol &gol = main_.gol();
    QMenu *connect_menu = menu_bar_.addMenu(text("connect"));
    connect_menu->setObjectName(QStringLiteral("menu_connect"));
    menus_ << connect_menu;
    cur_rate_action_ = addAction(connect_menu, QStringLiteral("action_cur_rate"), QString());
    cur_rate_action_->setIcon(window_helpers::resIcon(gol.res, QStringLiteral("rate")));
    cur_rate_action_->setShortcut(QKeySequence(QStringLiteral("Ctrl+Alt+R")));
    connect(cur_rate_action_, &QAction::triggered, this, &MenuCtrl::showCurrentRate);
    connect_menu->addSeparator();
    QMenu *sel_rate = connect_menu->addMenu(text("sel_rate"));
    sel_rate->setObjectName(QStringLiteral("menu_sel_rate"));
    const QStringList rates = gol.rate.getRates();
    for (int i = 0; i < rates.size(); ++i) {
        QAction *action = addAction(sel_rate, QStringLiteral("action_rate_%1").arg(i), rates[i]);
        // The handler passes the position in the rate list, which is also what the "rate" setting
        // stores.
        connect(action, &QAction::triggered, this, [this, i] { chooseRate(i); });
        rate_actions_ << action;
    }
    reflashCurRateView();
    connect_menu->addSeparator();
    QAction *verify = addAction(connect_menu, QStringLiteral("action_verify_dld"), text("verify_dld"));
    verify->setCheckable(true);
    // Setting the check mark from the program does not emit triggered, so building the menu writes
    // nothing to the settings; a click does.
    verify->setChecked(gol.face_cfg.value<bool>("verify_dld", false));
    connect(verify, &QAction::triggered, this,
            [this](bool on) { main_.gol().face_cfg.setConfig("verify_dld", on); });
}

void MenuCtrl::buildLineMenu()
{
    QMenu *line = menu_bar_.addMenu(text("line"));
    line->setObjectName(QStringLiteral("menu_line"));
    menus_ << line;
    QAction *records = addAction(line, QStringLiteral("action_records_view"), text("rec_view"));
    records->setShortcut(QKeySequence(QStringLiteral("Ctrl+Alt+L")));
    connect(records, &QAction::triggered, this, &MenuCtrl::viewRecords);
    QAction *station = addAction(line, QStringLiteral("action_station_view"), text("st_view"));
    station->setShortcut(QKeySequence(QStringLiteral("Ctrl+Alt+T")));
    connect(station, &QAction::triggered, this, &MenuCtrl::viewStation);
}

// Opens the station window, or brings the one already open to the front. Station name and record
// database are read when the window is built, so a change to them shows in the next window built.
StationView *MenuCtrl::viewStation()
{
    if (!station_view_) {
        Gol &gol = main_.gol();
        const ToolSettings &settings = main_.toolSettings();
        QString station = settings.textValue(ToolSettings::STATION_NAME_KEY);
        if (station.isEmpty())
            station = QSysInfo::machineHostName();
        // The functions in the source look at gol when they are called, so the window follows a
        // later change of project or of the verify setting. The project is returned by value: the
        // bench works on a copy, and changes to it do not reach the original.
        StationView::Source source{gol, settings.textValue(ToolSettings::RECORD_DATABASE_KEY), station,
                                   [&gol] { return *gol.cur_project; },
                                   // A project file keeps the next MAC; the window's own project has none.
                                   [&gol]() -> QString {
                                       if (gol.cur_project != &gol.cfg_project)
                                           return {};
                                       return Function::getAbsPath(
                                           QString::fromStdString(gol.face_cfg.value<std::string>("cfg_file", "")));
                                   },
                                   [&gol] { return gol.face_cfg.value<bool>("verify_dld", false); }};
        // One user of a programmer at a time: the monitor rests while the bench runs.
        source.bench_running = [this](bool running) {
            // The monitor does not exist until the running view is built, hence the test.
            if (KestrelConnectCtrl *monitor = main_.kst_ck_ctrl())
                running ? monitor->setSuspend() : monitor->setContinue();
        };
        // Since the bench has only a copy of the project, the next MAC is written back here. It
        // goes into the project file's project while that is the current one; for the window's own
        // project the call does nothing.
        source.next_mac = [&gol](const Mac &next) {
            if (gol.cur_project == &gol.cfg_project)
                gol.cfg_project.mac = next;
        };
        station_view_ = new StationView(std::move(source), &main_);
        station_view_->setAttribute(Qt::WA_DeleteOnClose);
    }
    station_view_->show();
    // A window that was already open may be hidden behind others, where show alone would not bring
    // it forward.
    station_view_->raise();
    station_view_->activateWindow();
    return station_view_;
}

// Opens the records window or brings the open one to the front, built in the same way as the
// station window.
RecordsView *MenuCtrl::viewRecords()
{
    if (!records_view_) {
        Gol &gol = main_.gol();
        const ToolSettings &settings = main_.toolSettings();
        QString station = settings.textValue(ToolSettings::STATION_NAME_KEY);
        // As the records name it: this host without a name of its own.
        if (station.isEmpty())
            station = QSysInfo::machineHostName();
        // The project name is fetched through a function, so it is the one current at the time of
        // the call.
        RecordsView::Source source{settings.textValue(ToolSettings::RECORD_DATABASE_KEY), station,
                                   [&gol] { return gol.cur_project->name.getName(); }};
        records_view_ = new RecordsView(gol.language, std::move(source), &main_);
        records_view_->setAttribute(Qt::WA_DeleteOnClose);
    }
    records_view_->show();
    records_view_->raise();
    records_view_->activateWindow();
    return records_view_;
}

// Fills the recent-files submenu from the settings. It runs at build time and again whenever the
// file menu is about to open.
void MenuCtrl::reflashRecentView()
{
    if (!recent_menu_)
        return;
    // Clearing deletes the old entries as well, since the submenu owns them.
    recent_menu_->clear();
    const QStringList files = recentFiles(main_.gol().face_cfg);
    for (int i = 0; i < files.size(); ++i) {
        // The shown text is a changed copy: "R&D.prj" becomes "R&&D.prj", which the menu draws as
        // "R&D.prj". The handler below captures the unchanged path.
        QString shown = QDir::toNativeSeparators(files[i]);
        // A file name's "&" is no mnemonic.
        shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
        QAction *action = addAction(recent_menu_, QStringLiteral("action_recent_%1").arg(i), shown);
        // A file that is gone stays in the list but cannot be chosen.
        action->setEnabled(QFileInfo(files[i]).isFile());
        connect(action, &QAction::triggered, this, [this, file = files[i]] { openRecentFile(file); });
    }
    recent_menu_->setEnabled(!files.isEmpty());
}

// Does nothing until the running view exists, because the page that opens projects belongs to it.
void MenuCtrl::openRecentFile(const QString &path)
{
    if (ChildFaceControl *face = main_.childFace())
        face->chipDownloadPage()->openProjectFile(path);
}

void MenuCtrl::buildHelpMenu()
{
    const Gol &gol = main_.gol();
    QMenu *help = menu_bar_.addMenu(text("help"));
    help->setObjectName(QStringLiteral("menu_help"));
    menus_ << help;
    QAction *doc = addAction(help, QStringLiteral("action_help_doc"), text("help_doc"));
    doc->setIcon(window_helpers::resIcon(gol.res, QStringLiteral("help")));
    doc->setShortcut(QKeySequence(Qt::Key_F1));
    connect(doc, &QAction::triggered, this, &MenuCtrl::seeHelpDoc);
    help->addSeparator();
    QAction *out = addAction(help, QStringLiteral("action_out_kst"), text("out_kst"));
    out->setIcon(window_helpers::resIcon(gol.res, QStringLiteral("export")));
    connect(out, &QAction::triggered, this, &MenuCtrl::outputKestrelFwFile);
    help->addSeparator();
    QAction *update = addAction(help, QStringLiteral("action_ck_update"), text("ck_update"));
    update->setIcon(window_helpers::getStyleIcon(QStyle::SP_BrowserReload));
    update->setShortcut(QKeySequence(QStringLiteral("Ctrl+Alt+V")));
    connect(update, &QAction::triggered, this, &MenuCtrl::checkUpdated);
    help->addSeparator();
    QAction *about = addAction(help, QStringLiteral("action_about"), text("about"));
    about->setIcon(window_helpers::getStyleIcon(QStyle::SP_MessageBoxInformation));
    about->setShortcut(QKeySequence(QStringLiteral("Ctrl+Alt+A")));
    connect(about, &QAction::triggered, this, &MenuCtrl::viewAbout);
}

// Locks or unlocks the choice of chip. The flag is kept apart from the submenu, so the call also
// works before the menu is built, and chooseChip tests it again.
void MenuCtrl::setChipEnable(bool enable)
{
    chip_en_ = enable;
    if (sel_chip_menu_)
        sel_chip_menu_->setEnabled(enable);
}

// Brings the current-chip label and the mark in line with the selected chip. Without a chip name
// the label ends after the colon.
void MenuCtrl::reflashCurChipView()
{
    const Gol &gol = main_.gol();
    const QString current = gol.chip.chip_ctrl.getName().value_or(QString());
    if (cur_chip_action_)
        cur_chip_action_->setText(text("cur_chip") + QStringLiteral(": ") + current);
    const QIcon sel = window_helpers::resIcon(gol.res, SEL_ICON);
    // Entries are matched by their text, which is the chip name itself. The others get an empty
    // icon, which removes the mark of the previous choice.
    for (QAction *action : std::as_const(chip_actions_))
        action->setIcon(action->text() == current ? sel : QIcon());
}

// The saved index is checked against the list before use. With five rates, 0 to 4 pass, while -1
// or 5 gives the fallback index; a missing setting starts from the default index instead.
int MenuCtrl::currentRateIndex() const
{
    const int index = main_.gol().face_cfg.value<int>("rate", Rate::DEFAULT_RATE_INDEX);
    return index >= 0 && index < main_.gol().rate.getRates().size() ? index : Rate::FALLBACK_RATE_INDEX;
}

void MenuCtrl::reflashCurRateView()
{
    const Gol &gol = main_.gol();
    const int index = currentRateIndex();
    if (cur_rate_action_)
        cur_rate_action_->setText(text("cur_rate") + QStringLiteral(": ") + gol.rate.getRateText(index));
    const QIcon sel = window_helpers::resIcon(gol.res, SEL_ICON);
    for (int i = 0; i < rate_actions_.size(); ++i)
        rate_actions_[i]->setIcon(i == index ? sel : QIcon());
}

// Switches the language of the whole interface. Choosing the language already saved changes
// nothing and spares the rebuild.
void MenuCtrl::chooseLanguage(int mode)
{
    Gol &gol = main_.gol();
    if (gol.face_cfg.value<int>("language", LANGUAGE_CHINESE) == mode)
        return;
    gol.face_cfg.setConfig("language", mode);
    // The catalogue must switch before the menus and the page are refreshed, as the menus take
    // their texts from it.
    gol.language.setMode(mode);
    main_.setMessageBoxStyle(mode);
    reflashMenuView();
    if (ChildFaceControl *face = main_.childFace())
        face->reflashFaceView();
}

void MenuCtrl::showCurrentChip()
{
    MessageRequest request;
    request.title = text("cur_chip");
    request.mode = MessageMode::Ok;
    request.text = main_.gol().chip.chip_ctrl.getChipImageStr();
    main_.setMessageView(request);
}

// Makes the named chip the current one in the settings, the chip tables and the edited project.
void MenuCtrl::chooseChip(const QString &name)
{
    if (!chip_en_)
        return;
    Gol &gol = main_.gol();
    gol.face_cfg.setConfig("cur_chip", name.toStdString());
    gol.chip.setNameOfChip(name);
    // The project takes its chip from chip_ctrl, so the name has to be set there first.
    gol.edit_project.setChip(gol.chip.chip_ctrl);
    reflashCurChipView();
}

void MenuCtrl::showCurrentRate()
{
    MessageRequest request;
    request.title = text("cur_rate");
    request.mode = MessageMode::Ok;
    request.text = QStringLiteral("<b><font color=#000000 size=3>Rate</font></b><br>"
                                  "-------------------------------<br>"
                                  "<font color=#FF0064 size=3>")
                   + main_.gol().rate.getRateText(currentRateIndex()) + QStringLiteral("</font>");
    main_.setMessageView(request);
}

// Stores the position in the list, not the rate itself, so the meaning of a saved value depends on
// the order of the rates.
void MenuCtrl::chooseRate(int index)
{
    main_.gol().face_cfg.setConfig("rate", index);
    reflashCurRateView();
}

QString MenuCtrl::shippedFile(const QString &key) const { return main_.gol().res.findFile(key); }

// Opens the help document in the saved language; any mode other than English gets the Chinese one.
// A document already in place is used as it is, otherwise the shipped one is copied first. If
// there is no shipped document or the copy fails, it ends without a message.
void MenuCtrl::seeHelpDoc()
{
    const Gol &gol = main_.gol();
    const QString key = gol.face_cfg.value<int>("language", LANGUAGE_CHINESE) == LANGUAGE_ENGLISH
                            ? QStringLiteral("en_doc")
                            : QStringLiteral("cn_doc");
    QString doc = ResControl::getFile(key);
    if (!QFileInfo::exists(doc)) {
        const QString shipped = gol.res.getFileRealPath(key);
        if (!QFileInfo::exists(shipped))
            return;
        // A copy in the working folder, where the operator can find it again.
        doc = QDir::current().filePath(QFileInfo(shipped).fileName());
        if (!FileWriter::copy(shipped, doc))
            return;
    }
    // When no application opens the document, its place in the file manager is shown instead.
    if (!DesktopCalls::openWithDefaultApp(doc))
        DesktopCalls::revealInFileManager(doc);
}

// Builds the export's file name from the version and the source file's suffix. The first number is
// written plainly and the later ones are padded to four digits: {1, 2, 34} with a source "app.bin"
// gives "KESTREL_V1.0002.0034.bin". A source without a suffix leaves no trailing dot.
QString MenuCtrl::firmwareExportName(const std::vector<int> &version, const QString &source_file)
{
    QString name = QStringLiteral("KESTREL_V");
    for (std::size_t i = 0; i < version.size(); ++i)
        name += i == 0 ? QString::number(version[i]) : QStringLiteral(".%1").arg(version[i], 4, 10, QLatin1Char('0'));
    const QString suffix = QFileInfo(source_file).suffix();
    return suffix.isEmpty() ? name : name + QLatin1Char('.') + suffix;
}

// Copies the shipped programmer firmware into the working folder under its version name and
// returns the new path, or an empty string when the source is not found or the copy fails.
QString MenuCtrl::outputKestrelFwFile()
{
    const QString source = shippedFile(QStringLiteral("kst_full_app"));
    if (source.isEmpty())
        return {};
    const QString target = QDir::current().filePath(firmwareExportName(main_.gol().version.kestrel_version, source));
    // If the source is already the target file, copying it onto itself is skipped and the file is
    // just shown.
    if (QFileInfo(source).absoluteFilePath() != QFileInfo(target).absoluteFilePath() && !FileWriter::copy(source, target))
        return {};
    DesktopCalls::revealInFileManager(target);
    return target;
}

void MenuCtrl::checkUpdated() { openVersionCheckDialog(main_); }

void MenuCtrl::viewAbout()
{
    // show returns at once, so the dialog lives on the heap and deletes itself when closed.
    auto *about = new AboutDlg(main_);
    about->setAttribute(Qt::WA_DeleteOnClose);
    about->show();
}
