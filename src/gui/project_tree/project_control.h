#pragma once

#include "chip_dld/project_tree_control.h"

#include <QDialog>
#include <QHash>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

class Gol;
class Project;
class ProjectTreeHost;
class QAction;
class QColor;
class QIcon;
class QTreeWidget;
class QTreeWidgetItem;

// The download project as a tree in the chip download window: one row per
// option, switches toggled by a click on their icon or from the context menu,
// settings opened in their dialogs, and the project file commands.
class ProjectControl : public QObject, public ProjectTreeControl {
    Q_OBJECT
public:
    // The kinds of rows; a row keeps its kind and index in its item data.
    enum class Row {
        project, programs, erase, program,
        mac_head, mac_addr, mac_len, mac_data, mac_add, mac_sidx, mac_eidx, mac_step,
        triad_head, triad_slot,
        encrypt_head, encrypt_sec, encrypt_anti, encrypt_offset, encrypt_key, encrypt_dpro,
        encrypt_dkey, encrypt_ignore,
        rst, auto_start, dld_mode,
        offline_head, offline_times, offline_password,
    };
    static constexpr int ROW_ROLE = 0x0100;        // Qt::UserRole: the Row
    static constexpr int INDEX_ROLE = 0x0100 + 1;  // program or slot index

    ProjectControl(Gol &gol, ProjectTreeHost &host, QObject *parent = nullptr);
    ~ProjectControl() override;

    void resetProjectItemView() override;
    void setPorjectView() override;
    void setDldMacSelect(bool on) override;
    void setDldTriadSelect(bool on) override;
    void setDldEncryptSelect(bool on) override;

    // Project file commands.
    void saveProjectToFile() override;
    void loadProjectFromFile() override;
    void reloadProjectFile();
    void removeProjectFile();
    void saveJsonProjectFile();
    void loadJsonProjectFile();
    bool openProjectFile(const QString &path) override;
    void openProgramFile(const QString &path) override;
    bool canAddProgram() const override;

    // The context menu of a row (none: empty space), opened at the cursor.
    void rightClicked(QTreeWidgetItem *item) override;
    // A left click at x in the tree widget's coordinates.
    void leftClicked(QTreeWidgetItem *item, int x) override;
    // The menu built by the last right click.
    QMenu *contextMenu() const { return menu_; }

    void resetProjectNameView() override;
    void resetProgramView() override;
    void resetEraseView() override;
    void resetIndexProgramView(int index) override;
    void resetMacView(bool all = true) override;
    void resetMacAddView();
    void resetTriadView(bool all = true) override;
    void resetTriadSelView(int slot);
    void resetEncryptView() override;
    void resetEncryptParamView(bool unfold = true) override;
    void resetEncryptIgnoreView() override;
    void resetRstView() override;
    void resetAutoView() override;
    void resetDldModeView() override;
    void resetOfflineView(bool all) override;

    // The icon zone of a switch row at depth in the tree at a display scale in
    // percent: x1 < x < x1 + 20.
    static int iconZoneStart(int depth, int percent);

    // The row of a kind (and index), or none when it is not shown.
    QTreeWidgetItem *row(Row kind, int index = 0) const;

    // The setting dialogs opened last, while they are shown.
    QDialog *openDialog() const;

private:
    struct Look;

    Project &cur() const;
    bool fileMode() const;
    QString text(const char *key) const;
    QIcon icon(const QString &key) const;
    QTreeWidget *tree() const;

    Look look(Row kind, int index) const;
    void apply(QTreeWidgetItem *item) const;
    QTreeWidgetItem *addRow(QTreeWidgetItem *parent, Row kind, int index = 0);
    void forgetRows();
    void refresh(Row kind, int index = 0) const;
    void refreshChildren(QTreeWidgetItem *head) const;
    void resetGroup(Row head_row, bool all);

    void addMacRows();
    void addTriadRows();
    bool encryptRowsWanted() const;
    void addEncryptRows();
    void showEncryptOption();
    void addOfflineRows();
    void placeOffline();

    bool isToggleRow(Row kind) const;
    void toggle(Row kind, int index);
    void toggleEncrypt();
    void toggleIgnore();
    void toggleOffline();
    void setDldMode(int mode);

    void addMenuGroup(QMenu &menu, Row kind, int index);
    QAction *addMenuAction(QMenu &menu, const char *key, const QIcon &icon, std::function<void()> run);
    void addSwitchEntry(QMenu &menu, Row kind, int index);

    // index -1 adds a program; a file given starts loading at once.
    void openProgramDlg(int index, const QString &file = QString());
    void openMacDlg();
    void openTriadDlg();
    void openOfflineDlg(bool switch_on);
    void openProjectNameDlg();
    void loadEncryptFile();
    void keepDialog(QDialog *dialog);

    void showResult(const QString &title, const QString &path, bool ok, const char *success_key,
                    const char *fail_key, std::function<void()> on_close_ok,
                    std::function<void()> on_close_fail = {}, const QStringList &notes = {});
    void loadFileProject(const QString &title, const QString &path, const char *success_key,
                         const char *fail_key);
    void loadJsonProject(const QString &path);
    QString proposedSaveName(const QString &extension) const;

    Gol &gol_;
    ProjectTreeHost &host_;
    QHash<int, QTreeWidgetItem *> rows_;    // single rows by kind
    QVector<QTreeWidgetItem *> programs_;   // in the set's order
    QVector<QTreeWidgetItem *> slots_;      // nine, none where not shown
    QPointer<QMenu> menu_;
    QPointer<QDialog> dialog_;
};
