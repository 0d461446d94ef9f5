#include "chip_dld/chip_download_dlg.h"
#include "frame/child_face_control.h"
#include "frame/menu_ctrl.h"
#include "project_tree/project_control.h"
#include "window_fixture.h"

#include "config/recent_files.h"
#include "project/json_project.h"
#include "project/project.h"
#include "vkr386x/chip_type.h"

#include <QAction>
#include <QDir>
#include <QMenu>

namespace {

// The File menu's recent project files and the Connection menu's verify
// switch, over the real window and real project files.
class RecentFilesTest : public WindowTest {
protected:
    void startWith(nlohmann::json settings)
    {
        settings["language"] = 1;
        writeSettings(settings);
        ASSERT_TRUE(start());
    }
    // The catalogue's first chip, before the window has loaded its own.
    ChipType &chips()
    {
        if (!chips_) {
            chips_ = std::make_unique<ChipType>();
            EXPECT_TRUE(chips_->load(vkr386x_types()));
            EXPECT_TRUE(chips_->setNameOfChip(chips_->getChipNames().front()));
        }
        return *chips_;
    }
    // A JSON project file of a project with that name.
    QString jsonFile(const QString &name)
    {
        Project project;
        EXPECT_TRUE(project.name.setName(name));
        project.chip_name = chips().getChipNames().front();
        const QString path = dir.filePath(name + QStringLiteral(".json"));
        EXPECT_TRUE(saveJsonProjectFile(project, path));
        return path;
    }
    // A project file (".ini") of a project with that name.
    QString iniFile(const QString &name)
    {
        Project project;
        EXPECT_TRUE(project.setChip(chips().chip_ctrl));
        EXPECT_TRUE(project.name.setName(name));
        const QString path = dir.filePath(name + QStringLiteral(".ini"));
        EXPECT_TRUE(project.saveToConfigFile(path));
        return path;
    }
    // The submenu as the operator sees it when the File menu opens.
    QList<QAction *> recentActions() const
    {
        QMenu *file = main->findChild<QMenu *>(QStringLiteral("menu_file"));
        EXPECT_NE(file, nullptr);
        emit file->aboutToShow();
        QMenu *recent = main->findChild<QMenu *>(QStringLiteral("menu_recent"));
        EXPECT_NE(recent, nullptr);
        return recent ? recent->actions() : QList<QAction *>{};
    }
    QStringList shown() const
    {
        QStringList texts;
        for (QAction *action : recentActions())
            texts << action->text();
        return texts;
    }
    static QStringList native(const QStringList &paths)
    {
        QStringList texts;
        for (const QString &path : paths)
            texts << QDir::toNativeSeparators(path);
        return texts;
    }
    // Chooses entry index as the operator would.
    void choose(int index)
    {
        const QList<QAction *> actions = recentActions();
        ASSERT_LT(index, actions.size());
        ASSERT_TRUE(actions[index]->isEnabled());
        actions[index]->trigger();
    }
    // The result box of a file command, once it has been shown and closed.
    MessageBox::Asked resultBox()
    {
        std::vector<MessageBox::Asked> asked;
        EXPECT_TRUE(QTest::qWaitFor([&] {
            for (auto &box : MessageBox::takeAsked())
                asked.push_back(box);
            return !asked.empty();
        }, 5000));
        // Its follow-up runs back in the event loop.
        QCoreApplication::processEvents();
        EXPECT_EQ(asked.size(), 1u);
        return asked.empty() ? MessageBox::Asked{} : asked.front();
    }
    ProjectControl *tree() const
    {
        auto *window = qobject_cast<ChipDownloadDlg *>(main->childFace()->chipDownloadPage());
        return window ? dynamic_cast<ProjectControl *>(&window->pjCtrl()) : nullptr;
    }
    nlohmann::json list(const QStringList &paths) const
    {
        nlohmann::json files = nlohmann::json::array();
        for (const QString &path : paths)
            files.push_back(path.toStdString());
        return files;
    }

    std::unique_ptr<ChipType> chips_;
};

TEST_F(RecentFilesTest, ListsNewestFirstDisablesMissingFilesAndLoadsTheChosenOne)
{
    const QString alpha = jsonFile(QStringLiteral("Alpha"));
    const QString gone = dir.filePath(QStringLiteral("gone.ini"));
    const QString line = iniFile(QStringLiteral("Line B"));
    ASSERT_NO_FATAL_FAILURE(startWith({{"recent_files", list({alpha, gone, line})}}));

    EXPECT_EQ(find<QMenu>(QStringLiteral("menu_recent"))->title(), QStringLiteral("Recent project files"));
    EXPECT_EQ(shown(), native({alpha, gone, line}));
    const QList<QAction *> actions = recentActions();
    EXPECT_TRUE(actions[0]->isEnabled());
    EXPECT_FALSE(actions[1]->isEnabled());
    EXPECT_TRUE(actions[2]->isEnabled());

    // A project file loads into the file project, as "Load configuration" does.
    ASSERT_NO_FATAL_FAILURE(choose(2));
    MessageBox::Asked box = resultBox();
    EXPECT_EQ(box.title, QStringLiteral("Load configuration"));
    EXPECT_EQ(box.text, line + QStringLiteral("<br><font color=#00c800>Load successfully!</font>"));
    EXPECT_EQ(gol->cfg_project.name.getName(), QStringLiteral("Line B"));
    EXPECT_EQ(gol->face_cfg.value<std::string>("cfg_file", ""), "Line B.ini");
    EXPECT_EQ(shown(), native({line, alpha, gone}));

    // A JSON project file becomes the edit project, as the tree's "Load" does.
    ASSERT_NO_FATAL_FAILURE(choose(1));
    box = resultBox();
    EXPECT_EQ(box.title, QStringLiteral("Load"));
    EXPECT_EQ(gol->edit_project.name.getName(), QStringLiteral("Alpha"));
    EXPECT_EQ(shown(), native({alpha, line, gone}));

    // A file that goes away is disabled the next time the menu opens.
    QFile::remove(line);
    EXPECT_FALSE(recentActions()[1]->isEnabled());
}

TEST_F(RecentFilesTest, SavedAndLoadedFilesGoOnTopAndTheListKeepsEight)
{
    QStringList files;
    for (int i = 1; i <= RECENT_FILES_MAX; ++i)
        files << jsonFile(QStringLiteral("P%1").arg(i));
    ASSERT_NO_FATAL_FAILURE(startWith({{"recent_files", list(files)}}));
    ASSERT_EQ(shown(), native(files));

    // A save through the tree's command: on top, the oldest drops out.
    ASSERT_TRUE(gol->edit_project.name.setName(QStringLiteral("Saved")));
    const QString saved = dir.filePath(QStringLiteral("saved.json"));
    FileDialog::setNextFileName(saved);
    tree()->saveJsonProjectFile();
    resultBox();
    EXPECT_EQ(shown(), native({saved, files[0], files[1], files[2], files[3], files[4], files[5], files[6]}));

    // A file loaded again moves up from where it was, once in the list.
    FileDialog::setNextFileName(files[4]);
    tree()->loadJsonProjectFile();
    resultBox();
    EXPECT_EQ(shown(), native({files[4], saved, files[0], files[1], files[2], files[3], files[5], files[6]}));
    // A failed load is no file the operator would pick again.
    const QString broken = dir.filePath(QStringLiteral("broken.json"));
    QFile out(broken);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("{");
    out.close();
    FileDialog::setNextFileName(broken);
    tree()->loadJsonProjectFile();
    EXPECT_EQ(resultBox().icon, QMessageBox::Critical);
    EXPECT_EQ(shown().front(), QDir::toNativeSeparators(files[4]));
}

TEST_F(RecentFilesTest, VerifySwitchAndListSurviveALanguageSwitchAndARestart)
{
    ASSERT_NO_FATAL_FAILURE(startWith({}));
    QAction *verify = find(QStringLiteral("action_verify_dld"));
    ASSERT_NE(verify, nullptr);
    EXPECT_EQ(verify->text(), QStringLiteral("Verify after download"));
    EXPECT_TRUE(verify->isCheckable());
    EXPECT_FALSE(verify->isChecked());
    EXPECT_TRUE(shown().isEmpty());
    EXPECT_FALSE(find<QMenu>(QStringLiteral("menu_recent"))->isEnabled());
    verify->trigger();
    const QString saved = dir.filePath(QStringLiteral("kept.json"));
    FileDialog::setNextFileName(saved);
    tree()->saveJsonProjectFile();
    resultBox();

    find(QStringLiteral("action_chinese"))->trigger();
    QCoreApplication::processEvents();
    EXPECT_EQ(find<QMenu>(QStringLiteral("menu_recent"))->title(), QString::fromUtf8("最近的项目文件"));
    EXPECT_EQ(find(QStringLiteral("action_verify_dld"))->text(), QString::fromUtf8("下载后校验"));
    EXPECT_TRUE(find(QStringLiteral("action_verify_dld"))->isChecked());
    EXPECT_EQ(shown(), native({saved}));

    main->close();
    const nlohmann::json written = readSettings();
    EXPECT_EQ(written["verify_dld"], true);
    EXPECT_EQ(written["recent_files"], list({saved}));

    main.reset();
    gol = std::make_unique<Gol>(&guiApp(), std::make_shared<HidBackendRegistry>(nullptr));
    ASSERT_TRUE(start());
    EXPECT_TRUE(find(QStringLiteral("action_verify_dld"))->isChecked());
    EXPECT_EQ(shown(), native({saved}));
    // Switched off, it stays off.
    find(QStringLiteral("action_verify_dld"))->trigger();
    main->close();
    EXPECT_EQ(readSettings()["verify_dld"], false);
}

} // namespace
