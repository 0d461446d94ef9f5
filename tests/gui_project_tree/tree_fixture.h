/*
 * Builds a project tree for each test in a temporary working directory: Gol holds the settings and
 * the edited project, TestTreeHost takes the place of the window, and ProjectControl runs the tree
 * between them. Tests act through the row and menu helpers of TreeTest, then read the project, the
 * row texts or what the host noted down. The controller refers to the other two, so it is created
 * last and removed first.
 */
#pragma once

// The project tree on a stand-in window: the real tree controller and
// dialogs, their message boxes answered by script.

#include "project_tree/project_control.h"
#include "project_tree/project_tree_host.h"

#include "support/gui_test.h"

#include "gol.h"
#include "project/project_result.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <memory>

// What the chip download window gives the tree, kept in plain members.
class TestTreeHost : public ProjectTreeHost {
public:
    explicit TestTreeHost(Gol &gol) : tree(&window), gol_(gol)
    {
        tree.setHeaderHidden(true);
    }

    QTreeWidget *projectTreeWidget() override { return &tree; }
    QWidget *dialogParent() override { return &window; }
    int cfgMode() const override { return cfg_mode; }
    QString cfgFile() const override { return cfg_file; }
    // Keeps the path in two forms: relative to the working directory for the configuration,
    // absolute for display. With the test directory as working directory, a file a.json in it is
    // stored as "a.json" and shown with its full path. An empty path clears both.
    void setCfgFile(const QString &path) override
    {
        cfg_file = path.isEmpty() ? QString() : QDir::current().relativeFilePath(path);
        gol_.face_cfg.setConfig("cfg_file", cfg_file.toStdString());
        cfg_file_view = path.isEmpty() ? QString() : QDir::current().absoluteFilePath(path);
    }
    void setCfgFileView(const QString &path) override { cfg_file_view = path; }
    QString getTempPathDir() override { return temp_dir; }
    // Takes the path of a file but keeps its directory.
    void saveTempPathDir(const QString &path) override { temp_dir = QFileInfo(path).absolutePath(); }
    void setDldMacSelect(bool on) override { mac_box = on; }
    void setDldTriadSelect(bool on) override { triad_box = on; }
    void setDldEncryptSelect(bool on) override { encrypt_box = on; }
    // Result 0 is success and carries no text. Other results are turned into a language key and
    // then into text of the current language.
    ProjectCheckMessage checkProjectResult(int result) override
    {
        if (result == 0)
            return {true, {}};
        return {false, gol_.language.getStr(QLatin1String(projectResultKey(result)))};
    }
    void setChipTypeView() override { ++chip_views; }
    void revealFile(const QString &path) override { revealed << path; }
    void logNotes(const QString &heading, const QStringList &lines) override { logged << heading << lines; }
    // A modal box as the main window builds one; the callback gets whether
    // its accepting button closed it.
    void showMessage(const MessageRequest &request) override
    {
        QMessageBox box(&window);
        box.setWindowTitle(request.title);
        // The icon is converted by number, so the request's icon values have to match those of
        // QMessageBox::Icon.
        box.setIcon(QMessageBox::Icon(int(request.icon)));
        box.setText(request.text);
        box.setInformativeText(request.informative);
        // Ok is the accepting button except in a yes/no box. Closing the box in another way counts
        // as not accepted.
        QMessageBox::StandardButton accepting = QMessageBox::Ok;
        if (request.mode == MessageMode::YesNo) {
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            accepting = QMessageBox::Yes;
        } else if (request.mode == MessageMode::OkCancel) {
            box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        } else {
            box.setStandardButtons(QMessageBox::Ok);
        }
        // Run through MessageBox rather than box.exec(), so that a script answers and takeAsked()
        // can report the box. The callback is called before showMessage() returns.
        const bool accepted = MessageBox::exec(box) == accepting;
        if (request.callback)
            request.callback(accepted);
    }

    // Declared before the tree, which takes it as parent in the constructor. Members are destroyed
    // in reverse order, so the tree leaves its parent first and is not deleted twice.
    QWidget window;
    QTreeWidget tree;
    int cfg_mode = 0;
    QString cfg_file;
    QString cfg_file_view;
    QString temp_dir;
    bool mac_box = false;
    bool triad_box = false;
    bool encrypt_box = false;
    int chip_views = 0;
    QStringList revealed;
    QStringList logged;

private:
    // Not owned: Gol has to outlive the host, which TreeTest ensures by resetting the host in
    // TearDown().
    Gol &gol_;
};

class TreeTest : public GuiTest {
protected:
    using Row = ProjectControl::Row;

    // The working directory is changed before Gol is created and loaded, so that relative paths
    // end up in the temporary directory. The chip is chosen before it is handed to the edited
    // project.
    void SetUp() override
    {
        GuiTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        old_dir = QDir::currentPath();
        QDir::setCurrent(dir.path());
        gol = std::make_unique<Gol>(&guiApp(), std::make_shared<HidBackendRegistry>(nullptr));
        ASSERT_TRUE(gol->init_load());
        gol->language.setMode(1);
        ASSERT_TRUE(gol->chip.setNameOfChip(QStringLiteral("VKR386x/VKR381x 512K")));
        gol->edit_project.setChip(gol->chip.chip_ctrl);
        host = std::make_unique<TestTreeHost>(*gol);
        control = std::make_unique<ProjectControl>(*gol, *host);
    }
    // The controller goes before the host it refers to. The old working directory is restored
    // before the temporary one is deleted, as some systems refuse to remove a directory in use.
    void TearDown() override
    {
        control.reset();
        host.reset();
        QDir::setCurrent(old_dir);
        GuiTest::TearDown();
    }

    Project &edit() { return gol->edit_project; }
    QString text(const char *key) const { return gol->language.getStr(QLatin1String(key)); }
    QString path(const QString &name) const { return dir.filePath(name); }
    QString writeFile(const QString &name, const QByteArray &bytes) const
    {
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path(name);
    }
    QTreeWidgetItem *row(Row kind, int index = 0) const { return control->row(kind, index); }
    QString rowText(Row kind, int index = 0) const
    {
        // A missing row gives a marker text, so a comparison fails with a readable message instead
        // of a crash.
        QTreeWidgetItem *item = row(kind, index);
        return item ? item->text(0) : QStringLiteral("<not shown>");
    }

    // The context menu of a row; its action with that object name.
    QAction *menuAction(QTreeWidgetItem *item, const char *name)
    {
        // The right click makes the controller build the menu for this row, so it has to come
        // before contextMenu() is read.
        control->rightClicked(item);
        QMenu *menu = control->contextMenu();
        if (!menu)
            return nullptr;
        return menu->findChild<QAction *>(QLatin1String(name));
    }
    QStringList menuNames(QTreeWidgetItem *item)
    {
        control->rightClicked(item);
        QStringList names;
        // Entries are listed in menu order by object name, with "|" for a separator.
        for (QAction *action : control->contextMenu()->actions())
            names << (action->isSeparator() ? QStringLiteral("|") : action->objectName());
        return names;
    }
    // Triggers the named entry of a row's menu; false when it is not offered.
    bool trigger(QTreeWidgetItem *item, const char *name)
    {
        QAction *action = menuAction(item, name);
        // An entry that is there but disabled counts as not offered.
        if (!action || !action->isEnabled())
            return false;
        action->trigger();
        control->contextMenu()->hide();
        return true;
    }
    // A left click in the middle of a row's icon zone at 100 %.
    void clickIcon(QTreeWidgetItem *item)
    {
        // Counts the ancestors: 0 for a top-level row, 1 for its children. The icon zone moves
        // right with the depth.
        int depth = 0;
        for (QTreeWidgetItem *p = item->parent(); p; p = p->parent())
            ++depth;
        control->leftClicked(item, ProjectControl::iconZoneStart(depth, 100) + 10);
    }
    // The dialog the tree opened last, of type T.
    template <typename T>
    T *openDialog() const
    {
        // Null when no dialog is open or it is of another type.
        return qobject_cast<T *>(control->openDialog());
    }

    // Declared first and so destroyed last, after the objects that may still use files in it.
    QTemporaryDir dir;
    QString old_dir;
    std::unique_ptr<Gol> gol;
    std::unique_ptr<TestTreeHost> host;
    std::unique_ptr<ProjectControl> control;
};
