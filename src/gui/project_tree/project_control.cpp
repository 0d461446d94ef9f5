/*
 * Builds the project tree from the current project and turns clicks, menu entries and dialogs into
 * changes. Rows are drawn from cur(), while toggles and setting dialogs write to gol_.edit_project
 * and then refresh the rows concerned. Every row carries its kind and index as item data, and
 * row() finds it again through three lookup stores that must be emptied together with the tree.
 * File mode leaves out switched-off parts and offers only file commands in the menu. Messages and
 * setting dialogs do not block, so follow-up work runs in callbacks.
 */
#include "project_control.h"

#include "dowbload_file_dlg.h"
#include "mac_setting_dlg.h"
#include "mac_text.h"
#include "project_name_dlg.h"
#include "project_tree_host.h"
#include "offline_setting_dlg.h"
#include "triad_setting_dlg.h"

#include "config/recent_files.h"
#include "fun/function.h"
#include "fun/hex_text.h"
#include "gol.h"
#include "project/json_project.h"
#include "widgets/file_dialog.h"
#include "widgets/window_helpers.h"

#include <QApplication>
#include <QColor>
#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QIcon>
#include <QMenu>
#include <QStyle>
#include <QTreeWidget>

#include <optional>

namespace {

using Row = ProjectControl::Row;

const QColor SWITCH_ON(0, 0, 255);
const QColor SWITCH_OFF(100, 100, 100);

// iconZoneStart() scales this width with the screen to find where a row's icon begins;
// leftClicked() uses it unscaled as the width of the strip that reacts.
constexpr int ICON_ZONE_WIDTH = 20;

// One filled circle for each element of a key, so the tree reveals the length but not the content.
QString masked(int count)
{
    return QString(count, QChar(0x25CF));
}

// The value is cut to 32 bits first, so anything from 4 GiB up loses its upper part.
QString hex6(std::int64_t value)
{
    return QStringLiteral("0x") + hexNumber(std::uint32_t(value), 6);
}

// A top-level item has depth 0 and each ancestor adds one; iconZoneStart() needs this for the
// indent.
int depthOf(const QTreeWidgetItem *item)
{
    int depth = 0;
    for (const QTreeWidgetItem *p = item->parent(); p; p = p->parent())
        ++depth;
    return depth;
}

// key is both the language key of the text and, through addMenuAction(), the object name of the
// menu entry; icon is a resource key.
struct ModeLook {
    const char *key;
    const char *icon;
    QColor colour;
};

ModeLook modeLook(int mode)
{
    switch (mode) {
    case DLD_KST: return {"dld_kst", "d_kst", QColor(204, 102, 0)};
    case DLD_CHIP: return {"dld_chip", "d_chip", QColor(10, 133, 255)};
    // Any other value gets the combined look, so the row always has a text and an icon.
    default: return {"dld_kst_chip", "d_kst_chip", QColor(0, 0, 204)};
    }
}

const char *const ENCRYPT_SWITCH_KEYS[] = {"en_off_sw", "anti_in_sw", "debug_pt_en"};

} // namespace

// What a row shows: text, icon and colour; a switch row's icon and colour
// follow its state.
struct ProjectControl::Look {
    QString text;
    QString icon;
    QColor colour;  // invalid: the default text colour
    // Empty for a row without a switch. When set, apply() takes icon and colour from the state and
    // ignores the two fields above.
    std::optional<bool> on;
};

// slots_ gets its full size at once because addRow() stores a slot's item by index instead of
// appending it.
ProjectControl::ProjectControl(Gol &gol, ProjectTreeHost &host, QObject *parent)
    : QObject(parent), gol_(gol), host_(host), slots_(TRIAD_MAX_NUM, nullptr)
{
}

// The menu is a child of the tree widget, not of this object, so it could otherwise outlive the
// controller its entries call.
ProjectControl::~ProjectControl()
{
    delete menu_;
}

// Dereferenced without a check, so gol_.cur_project must point to a project before any row is
// built or drawn.
Project &ProjectControl::cur() const
{
    return *gol_.cur_project;
}

bool ProjectControl::fileMode() const
{
    return host_.cfgMode() == 1;
}

QString ProjectControl::text(const char *key) const
{
    return gol_.language.getStr(QLatin1String(key));
}

QIcon ProjectControl::icon(const QString &key) const
{
    return window_helpers::resIcon(gol_.res, key);
}

QTreeWidget *ProjectControl::tree() const
{
    return host_.projectTreeWidget();
}

// Whole-number arithmetic from left to right: at 150 percent and depth 2 this is 20 * 150 / 100 =
// 30, times 3 = 90.
int ProjectControl::iconZoneStart(int depth, int percent)
{
    return ICON_ZONE_WIDTH * percent / 100 * (1 + depth);
}

// Null means that the row is not in the tree or the index is out of range. The refresh methods
// rely on this to do nothing for rows that are not shown.
QTreeWidgetItem *ProjectControl::row(Row kind, int index) const
{
    if (kind == Row::program)
        return index >= 0 && index < programs_.size() ? programs_[index] : nullptr;
    if (kind == Row::triad_slot)
        return index >= 0 && index < slots_.size() ? slots_[index] : nullptr;
    return rows_.value(int(kind), nullptr);
}

QDialog *ProjectControl::openDialog() const
{
    return dialog_;
}

// Computes the look from cur() on each call and stores nothing, so after a change it is enough to
// apply the row again. A kind that no case handles gets an empty look.
ProjectControl::Look ProjectControl::look(Row kind, int index) const
{
    const Project &p = cur();
    const Mac &mac = p.mac;
    const Encrypt &en = p.encrypt;
    const auto param = [](QString text, QColor colour) { return Look{std::move(text), "param", colour, {}}; };
    // Icon and colour stay empty here because apply() derives both from the state.
    const auto onOff = [](QString text, bool on) { return Look{std::move(text), {}, {}, on}; };
    switch (kind) {
    case Row::project:
        return {QStringLiteral("[") + p.name.getName() + QStringLiteral("]"), "project", {}, {}};
    case Row::programs:
        // The CRC is padded to eight digits: 1A2B is shown as 0x00001A2B.
        return {text("pj_dld_cfg") + QStringLiteral(" (CRC: 0x%1)").arg(QString::number(p.program.getAllCrc(), 16).toUpper().rightJustified(8, QLatin1Char('0'))),
                "program", {}, {}};
    case Row::erase:
        return p.program.er() ? Look{text("er_full"), "full", QColor(255, 100, 0), {}}
                              : Look{text("er_sector"), "sector", QColor(0, 100, 255), {}};
    case Row::program: {
        const Program *pg = p.program.getIndexProgram(index);
        if (!pg)
            return {};
        QString line = text("program") + QStringLiteral(" [") + text("addr") + QStringLiteral(": ")
                       + hex6(pg->addr()) + QStringLiteral(" - ") + text("size") + QStringLiteral(": ")
                       + hex6(pg->getAlignSize()) + QStringLiteral("]");
        if (!pg->name().isEmpty())
            line += QLatin1Char(' ') + pg->getAbsName();
        return {line, "file", {}, {}};
    }
    case Row::mac_head: return onOff(text("mac_cfg"), mac.isEnable());
    case Row::mac_addr:
        return param(QStringLiteral("(") + text(mac.getArea() == INFO_AREA ? "info" : "flash") + QStringLiteral(") ")
                         + text("addr") + QStringLiteral(": ") + hex6(mac.getAddr()),
                     QColor(112, 41, 255));
    case Row::mac_len: return param(text("len") + QStringLiteral(": %1").arg(mac.getSize()), QColor(255, 112, 41));
    case Row::mac_data:
        return param(text("data") + QStringLiteral(": ") + macDataText(mac.getData(), mac.getView()),
                     QColor(61, 158, 255));
    case Row::mac_add: return onOff(text("auto_add"), mac.isAdd());
    case Row::mac_sidx: return param(text("sidx") + QStringLiteral(": %1").arg(mac.getSidx()), QColor(0, 204, 204));
    case Row::mac_eidx: return param(text("eidx") + QStringLiteral(": %1").arg(mac.getEidx()), QColor(0, 0, 204));
    case Row::mac_step: return param(text("step") + QStringLiteral(": %1").arg(mac.getStep()), QColor(204, 102, 0));
    case Row::triad_head: return onOff(text("triad_cfg"), p.triad.isEnable());
    case Row::triad_slot: {
        // Slots lie one after another: index 2 is labelled 03 and starts at TRIAD_ADDR + 2 *
        // TRIAD_ONCE_SIZE. The end shown is the slot's last byte, hence the minus one.
        const int start = TRIAD_ADDR + TRIAD_ONCE_SIZE * index;
        return onOff(QStringLiteral("%1 - INFO[0x%2 - 0x%3]")
                         .arg(index + 1, 2, 10, QChar('0'))
                         .arg(hexNumber(start, 4), hexNumber(start + TRIAD_ONCE_SIZE - 1, 4)),
                     p.triad.getIndexSel(index));
    }
    case Row::encrypt_head: return onOff(text("encrypt_cfg"), en.isEnable());
    case Row::encrypt_sec: return onOff(text("en_off_sw"), en.getSecEn());
    case Row::encrypt_anti: return onOff(text("anti_in_sw"), en.getAntiEn());
    case Row::encrypt_offset:
        return param(text("addr_offset") + QStringLiteral(": ") + hex6(en.getOffset()), QColor(255, 163, 71));
    case Row::encrypt_key:
        return param(text("encrypt_key") + QStringLiteral(": ") + masked(int(en.getKey().size())), QColor(204, 0, 102));
    case Row::encrypt_dpro: return onOff(text("debug_pt_en"), en.getDproEn());
    case Row::encrypt_dkey:
        return param(text("debug_key") + QStringLiteral(": ") + masked(int(en.getDkey().size())), QColor(184, 0, 46));
    case Row::encrypt_ignore: return onOff(text("hd_ignore"), en.getIgn());
    case Row::rst: return onOff(text("reset_chip"), p.rst.getEnable());
    case Row::auto_start: return onOff(text("auto_start"), p.auto_start.getEnable());
    case Row::dld_mode: {
        const ModeLook mode = modeLook(p.dld_mode.getMode());
        return {text(mode.key), mode.icon, mode.colour, {}};
    }
    case Row::offline_head: return onOff(text("off_dld"), p.offline.isEnable());
    case Row::offline_times:
        return {text("off_times") + QStringLiteral(": %1").arg(p.offline.getTimes()), "times", QColor(0, 200, 0), {}};
    case Row::offline_password:
        return {text("off_password") + QStringLiteral(": ") + masked(int(p.offline.getKey().size())), "password",
                QColor(200, 0, 0), {}};
    }
    return {};
}

void ProjectControl::apply(QTreeWidgetItem *item) const
{
    // Kind and index come from the item itself, so any item made by addRow() can be redrawn
    // without knowing its place in the tree.
    const Look shown = look(Row(item->data(0, ROW_ROLE).toInt()), item->data(0, INDEX_ROLE).toInt());
    item->setText(0, shown.text);
    if (shown.on) {
        item->setIcon(0, icon(*shown.on ? QStringLiteral("select") : QStringLiteral("unselect")));
        item->setForeground(0, *shown.on ? SWITCH_ON : SWITCH_OFF);
    } else {
        item->setIcon(0, icon(shown.icon));
        // Rows without a colour of their own keep the tree's default foreground.
        if (shown.colour.isValid())
            item->setForeground(0, shown.colour);
    }
}

// Creates a row, hands it to its parent item or the tree, which then owns it, and records it for
// row(). The stores hold plain pointers, so whoever deletes an item must also take it out of them.
QTreeWidgetItem *ProjectControl::addRow(QTreeWidgetItem *parent, Row kind, int index)
{
    auto *item = new QTreeWidgetItem;
    // Both roles must be set before apply(), which reads them to find out what to draw.
    item->setData(0, ROW_ROLE, int(kind));
    item->setData(0, INDEX_ROLE, index);
    if (parent)
        parent->addChild(item);
    else
        tree()->addTopLevelItem(item);
    apply(item);
    if (kind == Row::program)
        programs_.append(item);
    else if (kind == Row::triad_slot)
        slots_[index] = item;
    else
        rows_.insert(int(kind), item);
    return item;
}

// slots_ is filled with null instead of cleared: it must keep its size, since addRow() writes into
// it by index.
void ProjectControl::forgetRows()
{
    rows_.clear();
    programs_.clear();
    slots_.fill(nullptr);
}

void ProjectControl::refresh(Row kind, int index) const
{
    if (QTreeWidgetItem *item = row(kind, index))
        apply(item);
}

// Goes down all levels because groups can nest: the auto-add row under the MAC head has rows of
// its own.
void ProjectControl::refreshChildren(QTreeWidgetItem *head) const
{
    for (int i = 0; i < head->childCount(); ++i) {
        apply(head->child(i));
        refreshChildren(head->child(i));
    }
}

void ProjectControl::resetProjectItemView()
{
    // clear() deletes the items, so the lookup stores are emptied right after, before row() could
    // hand out a pointer to one of them.
    tree()->clear();
    forgetRows();
    const Project &p = cur();
    // A project without a name counts as no project, and the tree stays empty.
    if (p.name.getName().isEmpty())
        return;
    // The project row must come first: the MAC, triad, encrypt and offline groups look it up
    // through row() to attach themselves.
    QTreeWidgetItem *project = addRow(nullptr, Row::project);
    QFont bold = project->font(0);
    bold.setBold(true);
    project->setFont(0, bold);
    QTreeWidgetItem *programs = addRow(project, Row::programs);
    addRow(programs, Row::erase);
    // Added in index order, so that a program's place in programs_ equals its index in the
    // project.
    for (int i = 0; i < p.program.getProgramNum(); ++i)
        addRow(programs, Row::program, i);
    programs->setExpanded(true);
    addMacRows();
    addTriadRows();
    addEncryptRows();
    if (!fileMode() || p.rst.getEnable())
        addRow(project, Row::rst);
    if (!fileMode() || p.auto_start.getEnable())
        addRow(project, Row::auto_start);
    addRow(project, Row::dld_mode);
    placeOffline();
    project->setExpanded(true);
}

// In file mode, switched-off parts are left out: with MAC on and auto-add off, the head has only
// address, length and data. Outside file mode the rows stay, so that they can be switched on
// again.
void ProjectControl::addMacRows()
{
    const Mac &mac = cur().mac;
    if (!mac.isSelect() || (fileMode() && !mac.isEnable()))
        return;
    QTreeWidgetItem *head = addRow(row(Row::project), Row::mac_head);
    for (Row kind : {Row::mac_addr, Row::mac_len, Row::mac_data})
        addRow(head, kind);
    if (fileMode() && !mac.isAdd())
        return;
    QTreeWidgetItem *add = addRow(head, Row::mac_add);
    for (Row kind : {Row::mac_sidx, Row::mac_eidx, Row::mac_step})
        addRow(add, kind);
}

void ProjectControl::addTriadRows()
{
    const Triad &triad = cur().triad;
    if (!triad.isSelect() || (fileMode() && !triad.isEnable()))
        return;
    QTreeWidgetItem *head = addRow(row(Row::project), Row::triad_head);
    // Slots skipped in file mode stay null in slots_, and resetTriadSelView() then does nothing
    // for them.
    for (int i = 0; i < TRIAD_MAX_NUM; ++i)
        if (!fileMode() || triad.getIndexSel(i))
            addRow(head, Row::triad_slot, i);
}

// Shared by addEncryptRows() and showEncryptOption(), so that building the subtree and testing
// whether it should exist follow one rule.
bool ProjectControl::encryptRowsWanted() const
{
    const Encrypt &en = cur().encrypt;
    return en.isSelect() && (!fileMode() || en.isEnable());
}

void ProjectControl::addEncryptRows()
{
    const Encrypt &en = cur().encrypt;
    if (!encryptRowsWanted())
        return;
    QTreeWidgetItem *head = addRow(row(Row::project), Row::encrypt_head);
    for (Row kind : {Row::encrypt_sec, Row::encrypt_anti, Row::encrypt_offset, Row::encrypt_key, Row::encrypt_dpro,
                     Row::encrypt_dkey})
        addRow(head, kind);
    if (!fileMode() || en.getIgn())
        addRow(head, Row::encrypt_ignore);
}

void ProjectControl::addOfflineRows()
{
    QTreeWidgetItem *head = addRow(row(Row::project), Row::offline_head);
    addRow(head, Row::offline_times);
    addRow(head, Row::offline_password);
}

// Brings the offline group into line with the download mode: DLD_CHIP has no such group, while in
// the other modes it is added or, if present, its head redrawn. It serves both the full rebuild
// and a mode change, so it must cope with the group being there or not.
void ProjectControl::placeOffline()
{
    QTreeWidgetItem *project = row(Row::project);
    if (!project || (fileMode() && !cur().offline.isEnable()))
        return;
    QTreeWidgetItem *head = row(Row::offline_head);
    if (cur().dld_mode.getMode() == DLD_CHIP) {
        if (head) {
            // Deleting the head deletes its two child rows as well, so all three entries leave the
            // store first; otherwise row() would return pointers to deleted items.
            rows_.remove(int(Row::offline_head));
            rows_.remove(int(Row::offline_times));
            rows_.remove(int(Row::offline_password));
            delete head;
        }
    } else if (head) {
        apply(head);
    } else {
        addOfflineRows();
    }
}

// Passes the current project's chip and its three select flags on to the window. A project without
// a chip name leaves the chosen chip as it is.
void ProjectControl::setPorjectView()
{
    Project &p = cur();
    if (!p.chip_name.isEmpty()) {
        gol_.chip.setNameOfChip(p.chip_name);
        gol_.face_cfg.setConfig("cur_chip", p.chip_name.toStdString());
        host_.setChipTypeView();
    }
    host_.setDldMacSelect(p.mac.isSelect());
    host_.setDldTriadSelect(p.triad.isSelect());
    host_.setDldEncryptSelect(p.encrypt.isSelect());
}

// The group's rows exist only while the option is selected, so the tree is rebuilt; refreshing
// could neither add nor remove them.
void ProjectControl::setDldMacSelect(bool on)
{
    gol_.edit_project.mac.setSelect(on);
    resetProjectItemView();
}

void ProjectControl::setDldTriadSelect(bool on)
{
    gol_.edit_project.triad.setSelect(on);
    resetProjectItemView();
}

void ProjectControl::setDldEncryptSelect(bool on)
{
    gol_.edit_project.encrypt.setSelect(on);
    showEncryptOption();
}

// A key file that fails to load clears the whole option, select flag
// included: the window's box and the subtree follow the option whatever
// changed it, so what is shown is what the run sends.
void ProjectControl::showEncryptOption()
{
    host_.setDldEncryptSelect(cur().encrypt.isSelect());
    // A rebuild is needed only when the subtree's presence is wrong. Otherwise the rows are
    // redrawn in place, which keeps the folding of the other groups.
    if ((row(Row::encrypt_head) != nullptr) != encryptRowsWanted()) {
        resetProjectItemView();
        return;
    }
    resetEncryptView();
    resetEncryptParamView(true);
    resetEncryptIgnoreView();
}

// Refresh operations: each does nothing while its rows are not shown.

void ProjectControl::resetProjectNameView() { refresh(Row::project); }
void ProjectControl::resetProgramView() { refresh(Row::programs); }
void ProjectControl::resetEraseView() { refresh(Row::erase); }
void ProjectControl::resetIndexProgramView(int index) { refresh(Row::program, index); }
void ProjectControl::resetMacAddView() { refresh(Row::mac_add); }
void ProjectControl::resetTriadSelView(int slot) { refresh(Row::triad_slot, slot); }
void ProjectControl::resetEncryptView() { refresh(Row::encrypt_head); }
void ProjectControl::resetEncryptIgnoreView() { refresh(Row::encrypt_ignore); }
void ProjectControl::resetRstView() { refresh(Row::rst); }
void ProjectControl::resetAutoView() { refresh(Row::auto_start); }

// Without all, only the head's switch is redrawn, as after a toggle. With all, the whole group is
// redrawn and unfolded, as after the dialog was accepted.
void ProjectControl::resetMacView(bool all)
{
    QTreeWidgetItem *head = row(Row::mac_head);
    if (!head)
        return;
    apply(head);
    if (!all)
        return;
    refreshChildren(head);
    // The auto-add row is a nested group, and expanding the head alone would leave its rows
    // folded.
    if (QTreeWidgetItem *add = row(Row::mac_add))
        add->setExpanded(true);
    head->setExpanded(true);
}

void ProjectControl::resetTriadView(bool all) { resetGroup(Row::triad_head, all); }

// Redraws the parameter rows but neither the head nor the ignore row, which have their own
// refresh. Passing false folds the group, whereas resetGroup() only ever unfolds.
void ProjectControl::resetEncryptParamView(bool unfold)
{
    QTreeWidgetItem *head = row(Row::encrypt_head);
    if (!head)
        return;
    for (Row kind : {Row::encrypt_sec, Row::encrypt_anti, Row::encrypt_offset, Row::encrypt_key, Row::encrypt_dpro,
                     Row::encrypt_dkey})
        refresh(kind);
    head->setExpanded(unfold);
}

void ProjectControl::resetDldModeView()
{
    // The mode also decides whether the offline group is shown, so redrawing the mode row alone
    // would leave the tree out of step.
    refresh(Row::dld_mode);
    placeOffline();
}

void ProjectControl::resetOfflineView(bool all) { resetGroup(Row::offline_head, all); }

// A group head and, with all, its rows, unfolded.
void ProjectControl::resetGroup(Row head_row, bool all)
{
    QTreeWidgetItem *head = row(head_row);
    if (!head)
        return;
    apply(head);
    if (!all)
        return;
    refreshChildren(head);
    head->setExpanded(true);
}

// Toggles

bool ProjectControl::isToggleRow(Row kind) const
{
    // erase and dld_mode have no on state, but a click on their icon moves to the next choice.
    // encrypt_sec, encrypt_anti and encrypt_dpro look like switches yet are not listed; their menu
    // offers only loading a file.
    switch (kind) {
    case Row::erase: case Row::mac_head: case Row::mac_add: case Row::triad_head: case Row::triad_slot:
    case Row::encrypt_head: case Row::encrypt_ignore: case Row::rst: case Row::auto_start: case Row::dld_mode:
    case Row::offline_head:
        return true;
    default:
        return false;
    }
}

// Reacts only inside the icon strip, so that a click on the text merely selects the row. At 100
// percent a row of depth 1 has its strip start at 40, and x from 41 to 59 counts.
void ProjectControl::leftClicked(QTreeWidgetItem *item, int x)
{
    if (!item || !isToggleRow(Row(item->data(0, ROW_ROLE).toInt())))
        return;
    const int start = iconZoneStart(depthOf(item), window_helpers::getCurrentScreenPercent());
    if (x <= start || x >= start + ICON_ZONE_WIDTH)
        return;
    const Row kind = Row(item->data(0, ROW_ROLE).toInt());
    // The mode has three values, not two, so a click steps through 0, 1, 2 and back to 0 instead
    // of going through toggle().
    if (kind == Row::dld_mode)
        setDldMode((gol_.edit_project.dld_mode.getMode() + 1) % 3);
    else
        toggle(kind, item->data(0, INDEX_ROLE).toInt());
}

// Serves both the icon click and the menu entries. Each case changes the edited project first and
// refreshes afterwards, because the refresh reads the project again.
void ProjectControl::toggle(Row kind, int index)
{
    Project &edit = gol_.edit_project;
    switch (kind) {
    case Row::erase:
        edit.program.setParam({.er = !edit.program.er()});
        resetEraseView();
        break;
    case Row::mac_head:
        edit.mac.setEnable(!edit.mac.isEnable());
        resetMacView(false);
        break;
    case Row::mac_add:
        edit.mac.setAdd(!edit.mac.isAdd());
        resetMacAddView();
        break;
    case Row::triad_head:
        edit.triad.setEnable(!edit.triad.isEnable());
        resetTriadView(false);
        break;
    case Row::triad_slot:
        edit.triad.setIndexSel(index, !edit.triad.getIndexSel(index));
        resetTriadSelView(index);
        break;
    // Encrypt, ignore and offline have methods of their own because switching them on may wait for
    // an answer or a dialog; the refresh has to happen there, not here.
    case Row::encrypt_head: toggleEncrypt(); break;
    case Row::encrypt_ignore: toggleIgnore(); break;
    case Row::rst:
        edit.rst.setEnable(!edit.rst.getEnable());
        resetRstView();
        break;
    case Row::auto_start:
        edit.auto_start.setEnable(!edit.auto_start.getEnable());
        resetAutoView();
        break;
    case Row::offline_head: toggleOffline(); break;
    default: break;
    }
}

// Switching off takes effect at once. Switching on needs two confirmations, the second asked from
// the answer to the first, and the option stays off if either is declined.
void ProjectControl::toggleEncrypt()
{
    Encrypt &en = gol_.edit_project.encrypt;
    if (en.isEnable()) {
        en.setEnable(false);
        showEncryptOption();
        return;
    }
    const QString title = text("dangerous");
    const auto ask = [this, title](const char *key, std::function<void(bool)> then) {
        MessageRequest request{title, MessageMode::OkCancel, MessageIcon::Warning,
                               Function::getHtmlColorStr(text(key), COLOR_FAIL), {}, std::move(then)};
        host_.showMessage(std::move(request));
    };
    // The answers come through callbacks that may run after this object is gone. self turns null
    // in that case, and it is tested before ask, which uses this, is called again.
    QPointer<ProjectControl> self(this);
    ask("set_en_ask", [self, ask](bool first) {
        if (!self || !first)
            return;
        ask("retry_ask", [self](bool second) {
            if (!self || !second)
                return;
            self->gol_.edit_project.encrypt.setEnable(true);
            self->showEncryptOption();
        });
    });
}

// Only switching on asks first; the flag is set in the callback, and the row is redrawn there
// because toggle() has returned by then.
void ProjectControl::toggleIgnore()
{
    Encrypt &en = gol_.edit_project.encrypt;
    if (en.getIgn()) {
        en.setIgn(false);
        resetEncryptIgnoreView();
        return;
    }
    QPointer<ProjectControl> self(this);
    MessageRequest request{text("hd_ignore"), MessageMode::YesNo, MessageIcon::Question,
                           Function::getHtmlColorStr(text("ignore_ask"), COLOR_WARN),
                           Function::getHtmlStr(text("en_ask"), COLOR_WARN, 4, true), [self](bool yes) {
                               if (!self || !yes)
                                   return;
                               self->gol_.edit_project.encrypt.setIgn(true);
                               self->resetEncryptIgnoreView();
                           }};
    host_.showMessage(std::move(request));
}

// Without a key the option is not switched on directly: the dialog opens with switch_on set
// instead. Nothing has changed at that point, so the method returns without a refresh, and the
// dialog's accepted handler does it later.
void ProjectControl::toggleOffline()
{
    Offline &off = gol_.edit_project.offline;
    if (off.isEnable()) {
        off.setEnable(false);
    } else if (off.isKey()) {
        off.setEnable(true);
    } else {
        openOfflineDlg(true);
        return;
    }
    resetOfflineView(false);
}

void ProjectControl::setDldMode(int mode)
{
    gol_.edit_project.dld_mode.setMode(mode);
    resetDldModeView();
}

// Context menu

QAction *ProjectControl::addMenuAction(QMenu &menu, const char *key, const QIcon &action_icon,
                                       std::function<void()> run)
{
    QAction *action = menu.addAction(action_icon, text(key));
    // The object name is the key, not the translated text, so it stays the same in every language.
    action->setObjectName(QLatin1String(key));
    connect(action, &QAction::triggered, this, [run = std::move(run)] { run(); });
    return action;
}

// Offers the opposite of the present state: a row that is on gets the "unenable" entry with the
// unselect icon. A row without a switch state counts as off.
void ProjectControl::addSwitchEntry(QMenu &menu, Row kind, int index)
{
    const bool on = look(kind, index).on.value_or(false);
    addMenuAction(menu, on ? "unenable" : "enable", icon(on ? QStringLiteral("unselect") : QStringLiteral("select")),
                  [this, kind, index] { toggle(kind, index); });
}

void ProjectControl::addMenuGroup(QMenu &menu, Row kind, int index)
{
    const Programs &set = gol_.edit_project.program;
    // The two helpers capture by reference because they run only during this call. The actions run
    // after it has returned, so their lambdas take index, mode and the method pointer by value.
    const auto addProgram = [&] {
        // The entry appears when isFull() returns true, the same test that canAddProgram() gives
        // to callers.
        if (set.isFull())
            addMenuAction(menu, "add_program", icon("file"), [this] { openProgramDlg(-1); });
    };
    const auto setting = [&](const char *key, void (ProjectControl::*open)()) {
        addMenuAction(menu, key, icon("setting"), [this, open] { (this->*open)(); });
    };
    switch (kind) {
    case Row::project:
        addMenuAction(menu, "project_edit", icon("project"), [this] { openProjectNameDlg(); });
        break;
    case Row::programs:
        addProgram();
        break;
    case Row::erase:
        if (set.er())
            addMenuAction(menu, "er_sector", icon("sector"), [this] { toggle(Row::erase, 0); });
        else
            addMenuAction(menu, "er_full", icon("full"), [this] { toggle(Row::erase, 0); });
        break;
    case Row::program:
        addMenuAction(menu, "edit_program", icon("efile"), [this, index] { openProgramDlg(index); });
        // Rows carry program indices, so after a removal the whole tree is rebuilt instead of one
        // row being taken out.
        addMenuAction(menu, "rm_program", icon("remove"), [this, index] {
            gol_.edit_project.program.removeIndexProgram(index);
            resetProjectItemView();
        });
        menu.addSeparator();
        addProgram();
        break;
    case Row::mac_head: case Row::mac_add:
        addSwitchEntry(menu, kind, index);
        setting("set_mac", &ProjectControl::openMacDlg);
        break;
    case Row::mac_addr: case Row::mac_len: case Row::mac_data: case Row::mac_sidx: case Row::mac_eidx:
    case Row::mac_step:
        setting("set_mac", &ProjectControl::openMacDlg);
        break;
    case Row::triad_head: case Row::triad_slot:
        addSwitchEntry(menu, kind, index);
        setting("set_triad", &ProjectControl::openTriadDlg);
        break;
    case Row::encrypt_head:
        addSwitchEntry(menu, kind, index);
        setting("set_encrypt", &ProjectControl::loadEncryptFile);
        break;
    case Row::encrypt_sec: case Row::encrypt_anti: case Row::encrypt_offset: case Row::encrypt_key:
    case Row::encrypt_dpro: case Row::encrypt_dkey:
        setting("set_encrypt", &ProjectControl::loadEncryptFile);
        break;
    case Row::encrypt_ignore: case Row::rst: case Row::auto_start:
        addSwitchEntry(menu, kind, index);
        break;
    case Row::dld_mode:
        // Counts from DLD_KST_CHIP to DLD_CHIP, so the mode values must be consecutive with these
        // two at the ends. The current mode is skipped, leaving only real changes on offer.
        for (int mode = DLD_KST_CHIP; mode <= DLD_CHIP; ++mode) {
            if (mode == gol_.edit_project.dld_mode.getMode())
                continue;
            const ModeLook shown = modeLook(mode);
            addMenuAction(menu, shown.key, icon(shown.icon), [this, mode] { setDldMode(mode); });
        }
        break;
    case Row::offline_head:
        addSwitchEntry(menu, kind, index);
        addMenuAction(menu, "set_off_dld", icon("setting"), [this] { openOfflineDlg(false); });
        break;
    case Row::offline_times: case Row::offline_password:
        addMenuAction(menu, "set_off_dld", icon("setting"), [this] { openOfflineDlg(false); });
        break;
    }
    // Sets the row's entries apart from the project commands that follow. A program row whose add
    // entry is absent already ends in a separator, and a second one is avoided.
    if (!menu.actions().isEmpty() && !menu.actions().constLast()->isSeparator())
        menu.addSeparator();
}

void ProjectControl::rightClicked(QTreeWidgetItem *item)
{
    // popup() returns at once, so the menu has to live on after this method; the previous one is
    // removed when the next is built.
    delete menu_;
    menu_ = new QMenu(tree());
    menu_->setObjectName(QStringLiteral("projectTreeMenu"));
    QStyle *style = QApplication::style();
    if (fileMode()) {
        addMenuAction(*menu_, "load_cfg", icon("load"), [this] { loadProjectFromFile(); });
        // Reloading and removing make sense only with a loaded file project, recognised by its
        // name.
        if (!gol_.cfg_project.name.getName().isEmpty()) {
            addMenuAction(*menu_, "reload_cfg", icon("reload"), [this] { reloadProjectFile(); });
            addMenuAction(*menu_, "rm_cfg", icon("remove"), [this] { removeProjectFile(); });
        }
    } else {
        // A click beside the rows brings no item, and the menu then holds only the save and load
        // commands.
        if (item)
            addMenuGroup(*menu_, Row(item->data(0, ROW_ROLE).toInt()), item->data(0, INDEX_ROLE).toInt());
        addMenuAction(*menu_, "save", style->standardIcon(QStyle::SP_FileLinkIcon), [this] { saveJsonProjectFile(); });
        addMenuAction(*menu_, "load", style->standardIcon(QStyle::SP_FileIcon), [this] { loadJsonProjectFile(); });
        addMenuAction(*menu_, "save_cfg_f", style->standardIcon(QStyle::SP_DialogSaveButton),
                      [this] { saveProjectToFile(); });
    }
    menu_->popup(QCursor::pos());
}

// Setting dialogs

void ProjectControl::keepDialog(QDialog *dialog)
{
    // show() does not block and the dialog deletes itself when closed. Callers therefore connect
    // to accepted before handing it over, and must not count on the pointer after it has closed.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog_ = dialog;
    dialog->show();
}

// Index -1 opens the dialog for a new program, any other index for an existing one. Accepting
// rebuilds the whole tree, since a new program needs a row that a refresh could not add.
void ProjectControl::openProgramDlg(int index, const QString &file)
{
    auto *dialog = new DowbloadFileDlg(gol_, gol_.edit_project.program, index, host_, host_.dialogParent());
    connect(dialog, &QDialog::accepted, this, &ProjectControl::resetProjectItemView);
    keepDialog(dialog);
    if (!file.isEmpty())
        dialog->loadFile(file);
}

void ProjectControl::openProgramFile(const QString &path) { openProgramDlg(-1, path); }

bool ProjectControl::canAddProgram() const
{
    return gol_.edit_project.program.isFull();
}

void ProjectControl::openMacDlg()
{
    auto *dialog = new MacSettingDlg(gol_, gol_.edit_project, host_, host_.dialogParent());
    // One accepted dialog can change length, data and auto-add rule together, so all MAC rows are
    // redrawn, not just the head.
    connect(dialog, &QDialog::accepted, this, [this] { resetMacView(true); });
    keepDialog(dialog);
}

void ProjectControl::openTriadDlg()
{
    auto *dialog = new TriadSettingDlg(gol_, gol_.edit_project.triad, host_, host_.dialogParent());
    connect(dialog, &QDialog::accepted, this, [this] { resetTriadView(true); });
    keepDialog(dialog);
}

void ProjectControl::openOfflineDlg(bool switch_on)
{
    auto *dialog = new OfflineSettingDlg(gol_, gol_.edit_project.offline, switch_on, host_, host_.dialogParent());
    connect(dialog, &QDialog::accepted, this, [this] { resetOfflineView(true); });
    keepDialog(dialog);
}

void ProjectControl::openProjectNameDlg()
{
    auto *dialog = new ProjectNameDlg(gol_, gol_.edit_project.name, host_, host_.dialogParent());
    connect(dialog, &QDialog::accepted, this, &ProjectControl::resetProjectNameView);
    keepDialog(dialog);
}

void ProjectControl::loadEncryptFile()
{
    const QString title = text("load_en_file");
    const QString path = FileDialog::getOpenFileName(host_.dialogParent(), title, host_.getTempPathDir(),
                                        QStringLiteral("File (*.yaml *.bin)"));
    if (path.isEmpty())
        return;
    host_.saveTempPathDir(path);
    if (!gol_.edit_project.encrypt.loadFile(path)) {
        host_.showMessage({title, MessageMode::Ok, MessageIcon::Critical,
                     path + QStringLiteral("<br>") + Function::getHtmlColorStr(text("en_file_err"), COLOR_FAIL), {}, {}});
    }
    // Reached after a failed load as well, because that changes the option too.
    showEncryptOption();
}

// Project file commands

void ProjectControl::showResult(const QString &title, const QString &path, bool ok, const char *success_key,
                                const char *fail_key, std::function<void()> on_close_ok,
                                std::function<void()> on_close_fail, const QStringList &notes)
{
    const QString result = ok ? Function::getHtmlColorStr(text(success_key), COLOR_SUCCESS)
                              : Function::getHtmlColorStr(text(fail_key), COLOR_FAIL);
    // One of the two continuations is chosen now and runs when the message is closed, provided
    // this object still exists. Either may be empty, in which case closing does nothing more.
    std::function<void()> then = ok ? std::move(on_close_ok) : std::move(on_close_fail);
    QPointer<ProjectControl> self(this);
    QStringList shown_notes;
    // Notes are plain text placed in an HTML message; unescaped, a "<" in one could be taken for a
    // tag.
    for (const QString &note : notes)
        shown_notes << note.toHtmlEscaped();
    // Success normally has no icon, but with notes it shows a warning so that they are not
    // overlooked.
    host_.showMessage({title, MessageMode::Ok, ok ? (notes.isEmpty() ? MessageIcon::None : MessageIcon::Warning)
                                                  : MessageIcon::Critical,
                 path.isEmpty() ? result : path + QStringLiteral("<br>") + result,
                 shown_notes.join(QStringLiteral("<br>")),
                 [self, then = std::move(then)](bool) {
                     if (self && then)
                         then();
                 }});
}

// With a remembered folder the full path is proposed. Without one the current directory is passed
// to getFileName(), and the bare name is proposed.
QString ProjectControl::proposedSaveName(const QString &extension) const
{
    const QString dir = host_.getTempPathDir();
    const QString name = Function::getFileName(dir.isEmpty() ? QDir::currentPath() : dir,
                                               gol_.edit_project.name.getName() + extension);
    return dir.isEmpty() ? name : QDir(dir).filePath(name);
}

void ProjectControl::saveProjectToFile()
{
    const QString title = text("save_cfg_f");
    Project &edit = gol_.edit_project;
    const int programs_before = edit.program.getProgramNum();
    // Checked before the file dialog opens, so that no path is asked for a project that cannot be
    // saved. On failure the tree is rebuilt when the message closes, as the check may have altered
    // the project.
    const ProjectCheckMessage check = host_.checkProjectResult(int(edit.checkProject()));
    if (!check.ok) {
        QPointer<ProjectControl> self(this);
        host_.showMessage({title, MessageMode::Ok, MessageIcon::Critical,
                                           Function::getHtmlColorStr(check.message, COLOR_FAIL), {}, [self](bool) {
                                               if (self)
                                                   self->resetProjectItemView();
                                           }});
        return;
    }
    // The check drops programs whose files are gone; the tree must not list them.
    if (edit.program.getProgramNum() != programs_before)
        resetProjectItemView();
    QString path = FileDialog::getSaveFileName(host_.dialogParent(), title, proposedSaveName(QStringLiteral(".ini")),
                                  QStringLiteral("File (*.ini)"));
    if (path.isEmpty())
        return;
    // The suffix is added here when the dialog returns a name without it: "unit" is saved as
    // "unit.ini".
    if (!path.endsWith(QLatin1String(".ini")))
        path += QLatin1String(".ini");
    host_.saveTempPathDir(path);
    const bool ok = edit.saveToConfigFile(path);
    if (ok)
        addRecentFile(gol_.face_cfg, path);
    showResult(title, path, ok, "save_success", "save_fail", [this, path] { host_.revealFile(path); });
}

// Common path for loading, reloading and opening a configuration file. The project is read at
// once, but the window and the tree follow only when the message is closed. A failure ends in
// removeProjectFile(), so a file that could not be read leaves no project loaded.
void ProjectControl::loadFileProject(const QString &title, const QString &path, const char *success_key,
                                     const char *fail_key)
{
    // An empty path counts as a failure without touching cfg_project at this point.
    const bool ok = !path.isEmpty() && gol_.cfg_project.loadFromConfigFile(path);
    QStringList notes;
    if (ok) {
        addRecentFile(gol_.face_cfg, path);
        // A non-empty result names where the MAC is kept, and the operator is told through a note,
        // which also gives the success message its warning icon.
        if (const QString store = gol_.placeFileProjectMac(Function::getAbsPath(path)); !store.isEmpty())
            notes << text("mac_kept_in").arg(QDir::toNativeSeparators(store));
    }
    showResult(title, path, ok, success_key, fail_key,
               [this, path] {
                   host_.setCfgFile(path);
                   resetProjectItemView();
                   setPorjectView();
               },
               [this] { removeProjectFile(); }, notes);
}

void ProjectControl::loadProjectFromFile()
{
    const QString title = text("load_cfg");
    const QString path = FileDialog::getOpenFileName(host_.dialogParent(), title, host_.getTempPathDir(),
                                        QStringLiteral("File (*.ini)"));
    if (path.isEmpty())
        return;
    host_.saveTempPathDir(path);
    loadFileProject(title, path, "load_success", "load_fail");
}

void ProjectControl::reloadProjectFile()
{
    // Without a remembered file the path stays empty, and loadFileProject() reports the failure
    // and clears the project.
    const QString file = host_.cfgFile();
    loadFileProject(text("reload_cfg"), file.isEmpty() ? QString() : Function::getAbsPath(file), "reload_success",
                    "reload_fail");
}

// Takes back what loading a file set: the host's file, the stored configuration entry, the project
// and its MAC placement. The project is cleared before the tree is rebuilt, so that the rebuild no
// longer finds the old name.
void ProjectControl::removeProjectFile()
{
    host_.setCfgFile(QString());
    gol_.face_cfg.setConfig("cfg_file", "");
    gol_.cfg_project.clear();
    gol_.placeFileProjectMac(QString());
    resetProjectItemView();
    host_.setCfgFileView(QString());
    setPorjectView();
}

void ProjectControl::saveJsonProjectFile()
{
    const QString title = text("save");
    QString path = FileDialog::getSaveFileName(host_.dialogParent(), title, proposedSaveName(QStringLiteral(".json")),
                                  QStringLiteral("File (*.json)"));
    if (path.isEmpty())
        return;
    if (!path.endsWith(QLatin1String(".json")))
        path += QLatin1String(".json");
    host_.saveTempPathDir(path);
    // A copy is saved so that the current chip's name can go into the file without altering the
    // edited project. If no chip name is available, the copied one stays.
    Project saved;
    saved.copy(gol_.edit_project);
    if (const auto chip = gol_.chip.chip_ctrl.getName())
        saved.chip_name = *chip;
    // The leading :: picks the free function; the plain name would find this method instead.
    const bool ok = ::saveJsonProjectFile(saved, path);
    if (ok)
        addRecentFile(gol_.face_cfg, path);
    showResult(title, path, ok, "save_success", "save_fail", [this, path] { host_.revealFile(path); });
}

void ProjectControl::loadJsonProjectFile()
{
    const QString path = FileDialog::getOpenFileName(host_.dialogParent(), text("load"), host_.getTempPathDir(),
                                        QStringLiteral("File (*.json)"));
    if (path.isEmpty())
        return;
    host_.saveTempPathDir(path);
    loadJsonProject(path);
}

// The result says whether the path was a project file, not whether it could be loaded; a failed
// load is reported through its own message.
bool ProjectControl::openProjectFile(const QString &path)
{
    switch (projectFileKind(path)) {
    case ProjectFileKind::config:
        host_.saveTempPathDir(path);
        loadFileProject(text("load_cfg"), path, "load_success", "load_fail");
        return true;
    case ProjectFileKind::json:
        host_.saveTempPathDir(path);
        loadJsonProject(path);
        return true;
    case ProjectFileKind::none:
        break;
    }
    return false;
}

void ProjectControl::loadJsonProject(const QString &path)
{
    const QString title = text("load");
    // Shared with the callback below, which runs after this method has returned and still needs
    // the loaded project.
    auto loaded = std::make_shared<Project>();
    // loadProjectFile() works on gol_ itself, so the chip name is noted to be put back until the
    // message has been closed.
    const QString chip_before = gol_.chip.chip_ctrl.getName().value_or(QString());
    // Only JSON project files: a project file of the other kind is loaded by its own command.
    ProjectFileLoad load;
    // For a path with any other suffix the load is skipped, and load keeps its default values.
    if (QFileInfo(path).suffix().compare(QLatin1String("json"), Qt::CaseInsensitive) == 0)
        load = loadProjectFile(gol_, path, *loaded);
    const bool ok = load.ok;
    // The chip is taken when the operator has seen the result.
    if (ok) {
        gol_.chip.setNameOfChip(chip_before);
        addRecentFile(gol_.face_cfg, path);
    }
    // The window takes what it can of a file; what it left out is said twice.
    QStringList notes;
    if (ok && !load.warnings.isEmpty()) {
        notes << text("pj_left_out") << load.warnings;
        host_.logNotes(title + QStringLiteral(": ") + path, notes);
    }
    // The edited project is replaced only in this callback. On failure the continuation is empty,
    // and the edited project stays as it was.
    showResult(title, path, ok, "load_success", "load_fail", [this, loaded] {
        // The order matters: the file's chip is selected first, then the project is copied, and
        // its chip name is replaced by the one the chip control now reports. setChip() and the
        // stored configuration come after that, so both work with the final name.
        gol_.chip.setNameOfChip(loaded->chip_name);
        Project &edit = gol_.edit_project;
        edit.copy(*loaded);
        if (const auto chip = gol_.chip.chip_ctrl.getName())
            edit.chip_name = *chip;
        edit.setChip(gol_.chip.chip_ctrl);
        gol_.face_cfg.setConfig({{"cur_chip", edit.chip_name.toStdString()}, {"project", edit.getProjectDict()}});
        // Rebuilds the tree from the new content before the window gets the chip and select flags.
        resetProjectItemView();
        setPorjectView();
    }, {}, notes);
}
