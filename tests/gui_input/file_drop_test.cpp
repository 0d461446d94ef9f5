// Files dropped on the main window: project files load as their load
// commands load a chosen file, a program file dropped on the tree opens the
// program file dialog with it, and every other drop is refused.

#include "input_window.h"

#include "chip_dld/chip_dld_rules.h"
#include "chip_dld/project_tree_control.h"
#include "config/recent_files.h"
#include "project/json_project.h"
#include "project_tree/dowbload_file_dlg.h"

#include <QComboBox>
#include <QTreeWidget>

namespace {

// Tests the rule by itself, with no window: fileDropOf decides from the path and a DropPlace
// alone, so no file in the table has to exist. Project files depend on the mode but not on the
// place, while program files need the tree, custom mode and room for a program.
TEST(FileDropRule, KindByNamePlaceAndState)
{
    // The other four places each differ from this one in a single flag, so when the same path
    // gives another result there, that flag is the reason. For example, /p/app.bin is a program
    // file here and refused with only program_room turned off.
    const DropPlace custom_on_tree{.file_mode = false, .on_tree = true, .run_busy = false, .program_room = true};
    const DropPlace custom_elsewhere{.file_mode = false, .on_tree = false, .run_busy = false, .program_room = true};
    const DropPlace file_on_tree{.file_mode = true, .on_tree = true, .run_busy = false, .program_room = true};
    const DropPlace busy{.file_mode = false, .on_tree = true, .run_busy = true, .program_room = true};
    const DropPlace full{.file_mode = false, .on_tree = true, .run_busy = false, .program_room = false};
    const struct {
        const char *path;
        DropPlace place;
        FileDrop kind;
    } cases[] = {
        {"/p/line.ini", file_on_tree, FileDrop::project_file},
        {"/p/LINE.INI", file_on_tree, FileDrop::project_file},
        {"/p/line.ini", custom_on_tree, FileDrop::refused},
        {"/p/line.json", custom_elsewhere, FileDrop::project_file},
        {"/p/line.Json", custom_on_tree, FileDrop::project_file},
        {"/p/line.json", file_on_tree, FileDrop::refused},
        {"/p/line.json", busy, FileDrop::refused},
        {"/p/app.hex", custom_on_tree, FileDrop::program_file},
        {"/p/app.HEX", custom_on_tree, FileDrop::program_file},
        {"/p/app.s19", custom_on_tree, FileDrop::program_file},
        {"/p/app.srec", custom_on_tree, FileDrop::program_file},
        {"/p/app.elf", custom_on_tree, FileDrop::program_file},
        {"/p/app.axf", custom_on_tree, FileDrop::program_file},
        {"/p/app.bin", custom_on_tree, FileDrop::program_file},
        {"/p/app.bin", custom_elsewhere, FileDrop::refused},
        {"/p/app.bin", file_on_tree, FileDrop::refused},
        {"/p/app.bin", busy, FileDrop::refused},
        {"/p/app.bin", full, FileDrop::refused},
        {"/p/notes.txt", custom_on_tree, FileDrop::refused},
        {"/p/app", custom_on_tree, FileDrop::refused},
        {"", custom_on_tree, FileDrop::refused},
    };
    // The check is an EXPECT, so a failing row prints its path and the remaining rows still run.
    // The empty path is a row too and must be refused like a name without an extension.
    for (const auto &c : cases)
        EXPECT_EQ(fileDropOf(QString::fromLatin1(c.path), c.place), c.kind) << c.path;
}

class FileDropTest : public InputWindowTest {
protected:
    QString path(const QString &name) const { return dir.filePath(name); }
    // The local QFile closes when the function returns, so the bytes are on disk before the caller
    // can drop the path. A failed open only records a failure, and the path is returned all the
    // same.
    QString writeFile(const QString &name, const QByteArray &bytes) const
    {
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path(name);
    }
    // A project named Dropped for the current chip, with one program when asked.
    Project dropped(bool with_program) const
    {
        // Built apart from the window's own projects, so saving it to a file leaves the window's
        // state alone. It takes the chip the window has selected, and the name Dropped is what the
        // tests look for after a load.
        Project project;
        EXPECT_TRUE(project.setChip(gol->chip.chip_ctrl));
        EXPECT_TRUE(project.name.setName(QStringLiteral("Dropped")));
        if (with_program) {
            Program program({.addr = 0, .size = 0x100, .data = pattern(0x100), .align = 4096});
            program.resetProgramCrc();
            EXPECT_TRUE(project.program.addProgram(program).ok);
        }
        return project;
    }
    // The message boxes the window showed once a drop's deferred load has run.
    std::vector<MessageBox::Asked> boxesAfterDrop()
    {
        // Polling runs the event loop, which lets the deferred load happen. Boxes are taken on
        // each poll and collected here, and waiting ends with the first poll that finds one. After
        // two seconds without a box the list stays empty, which callers catch by asserting its
        // size.
        std::vector<MessageBox::Asked> asked;
        (void)QTest::qWaitFor(
            [&] {
                for (auto &box : MessageBox::takeAsked())
                    asked.push_back(box);
                return !asked.empty();
            },
            2000);
        return asked;
    }
    // Goes through the combo box as the operator would, then checks that the window followed. Mode
    // 0 is custom configuration and 1 is configuration file. The assertion is fatal only inside
    // this function, so callers wrap it in ASSERT_NO_FATAL_FAILURE.
    void setCfgMode(int mode)
    {
        child<QComboBox>("cfgModeCBox")->setCurrentIndex(mode);
        ASSERT_EQ(window->cfgMode(), mode);
    }
    // Qt delivers the drag and drop events of a scroll area to its viewport, so a drop has to be
    // aimed there and not at the tree or log widget itself.
    QWidget *tree() const { return child<QTreeWidget>("projectTreeWidget")->viewport(); }
    QWidget *log() const { return child<QPlainTextEdit>("logPEdit")->viewport(); }
    QString green(const char *key) const { return QStringLiteral("<font color=#00c800>") + text(key) + QStringLiteral("</font>"); }
    QString red(const char *key) const { return QStringLiteral("<font color=#c80000>") + text(key) + QStringLiteral("</font>"); }
};

TEST_F(FileDropTest, ProjectFileLoadsAsLoadConfigurationInConfigurationFileMode)
{
    ASSERT_NO_FATAL_FAILURE(startShown({{"cfg_mode", 1}}));
    const QString good = path(QStringLiteral("line.ini"));
    ASSERT_TRUE(dropped(true).saveToConfigFile(good));

    // Dropped on the log, it reaches the window.
    ASSERT_TRUE(dropOn(log(), good));
    // The drop only reports that it was accepted. The load runs later from the event loop, so its
    // results can be checked only after this wait.
    auto asked = boxesAfterDrop();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].title, text("load_cfg"));
    EXPECT_EQ(asked[0].text, good + QStringLiteral("<br>") + green("load_success"));
    EXPECT_EQ(gol->cfg_project.name.getName(), QStringLiteral("Dropped"));
    // The loaded project goes into cfg_project, which also becomes the current one. The edit
    // project is a separate object.
    EXPECT_EQ(gol->cur_project, &gol->cfg_project);
    EXPECT_EQ(window->cfgFile(), QStringLiteral("line.ini"));
    EXPECT_EQ(child<QLineEdit>("cfgFilePathLEdit")->text(), good);
    EXPECT_EQ(window->getTempPathDir(), dir.path());
    EXPECT_EQ(recentFiles(gol->face_cfg).value(0), good);
    EXPECT_TRUE(child<QTreeWidget>("projectTreeWidget")->topLevelItem(0)->text(0).contains(QStringLiteral("Dropped")));

    // A file the project file reader refuses fails as a chosen one does: the file project is forgotten.
    const QString broken = writeFile(QStringLiteral("broken.ini"), QByteArray("386x not a project"));
    // The drop is still accepted, because acceptance goes by name and place. The bad content shows
    // only when the load reads it, as a failure box.
    ASSERT_TRUE(dropOn(main.get(), broken));
    asked = boxesAfterDrop();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, broken + QStringLiteral("<br>") + red("load_fail"));
    EXPECT_EQ(asked[0].icon, QMessageBox::Critical);
    // The name was Dropped after the first load, so an empty one proves that the failed load
    // cleared it.
    EXPECT_TRUE(gol->cfg_project.name.getName().isEmpty());
    EXPECT_TRUE(window->cfgFile().isEmpty());
}

TEST_F(FileDropTest, JsonProjectFileLoadsAsLoadInCustomConfigurationMode)
{
    ASSERT_NO_FATAL_FAILURE(startShown());
    const QString good = path(QStringLiteral("line.json"));
    ASSERT_TRUE(saveJsonProjectFile(dropped(false), good));

    ASSERT_TRUE(dropOn(main.get(), good));
    auto asked = boxesAfterDrop();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].title, text("load"));
    EXPECT_EQ(asked[0].text, good + QStringLiteral("<br>") + green("load_success"));
    EXPECT_EQ(gol->edit_project.name.getName(), QStringLiteral("Dropped"));
    // If no project was stored, value gives a null JSON, whose "name" compares unequal, so the
    // test fails without throwing.
    EXPECT_EQ(gol->face_cfg.value<nlohmann::json>("project", nullptr)["name"], "Dropped");

    // A chip the catalogue lacks: refused by the load, the edit project stays.
    QFile file(good);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray content = file.readAll();
    file.close();
    // Only the chip name changes, so the rest of the file stays loadable and the chip is the sole
    // cause of the failure. Were the name not found in the file, nothing would be replaced and the
    // load would succeed.
    content.replace(gol->edit_project.chip_name.toUtf8(), "VKR0000 none");
    const QString unknown_chip = writeFile(QStringLiteral("other.json"), content);
    // The first load left the name Dropped, which the second file carries too. Renaming the
    // project makes an unwanted load visible.
    ASSERT_TRUE(gol->edit_project.name.setName(QStringLiteral("Kept")));
    ASSERT_TRUE(dropOn(main.get(), unknown_chip));
    asked = boxesAfterDrop();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, unknown_chip + QStringLiteral("<br>") + red("load_fail"));
    EXPECT_EQ(gol->edit_project.name.getName(), QStringLiteral("Kept"));
}

TEST_F(FileDropTest, ProgramFileOnTheTreeOpensTheProgramFileDialogWithIt)
{
    ASSERT_NO_FATAL_FAILURE(startShown());
    // No programs to begin with, so there is room for one and the count after Ok must be exactly
    // 1.
    ASSERT_NO_FATAL_FAILURE(makeProject(DLD_CHIP, {}));
    window->pjCtrl().resetProjectItemView();
    // 16 bytes at address 0 in Intel HEX.
    QByteArray record = QByteArray::fromHex("10000000") + QByteArray(16, '\x5a');
    // The checksum byte makes all bytes of the record add up to 0 modulo 256. Here the sum is 0x10
    // + 16 * 0x5A = 0x5B0, so the byte appended is 0x50.
    int sum = 0;
    for (char byte : record)
        sum += static_cast<unsigned char>(byte);
    record.append(static_cast<char>(-sum & 0xFF));
    const QString hex = writeFile(QStringLiteral("app.hex"),
                                  ":" + record.toHex().toUpper() + "\n:00000001FF\n");

    ASSERT_TRUE(dropOn(tree(), hex));
    DowbloadFileDlg *dialog = nullptr;
    // The dialog appears after the drop has returned, so it is searched for until found, and the
    // lambda keeps the pointer for the checks below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (dialog = window->findChild<DowbloadFileDlg *>()) != nullptr; }, 2000));
    EXPECT_EQ(dialog->windowTitle(), text("add_program"));
    // The dialog reads the file in the background of the event loop. Its program and any error box
    // can be judged only once loading has ended.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->isLoading(); }, 5000));
    QCoreApplication::processEvents();
    EXPECT_TRUE(MessageBox::takeAsked().empty());
    EXPECT_EQ(dialog->findChild<QLineEdit *>(QStringLiteral("pathLEdit"))->text(), hex);
    EXPECT_EQ(dialog->program().size(), 16);

    // Nothing changes until the operator says Ok.
    EXPECT_EQ(gol->edit_project.program.getProgramNum(), 0);
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("okBt")), Qt::LeftButton);
    // Fatal, because the next line uses the program at index 0.
    ASSERT_EQ(gol->edit_project.program.getProgramNum(), 1);
    EXPECT_EQ(gol->edit_project.program.getIndexProgram(0)->data(), Bytes(16, 0x5a));
}

TEST_F(FileDropTest, OtherDropsAreRefusedAndDoNothing)
{
    ASSERT_NO_FATAL_FAILURE(startShown());
    const QString json = path(QStringLiteral("line.json"));
    // The JSON, ini and bin files would each be accepted in the right mode and place, so their
    // refusals below come from the circumstances of the drop and not from the content.
    ASSERT_TRUE(saveJsonProjectFile(dropped(false), json));
    const QString ini = path(QStringLiteral("line.ini"));
    ASSERT_TRUE(dropped(true).saveToConfigFile(ini));
    const QString bin = writeFile(QStringLiteral("app.bin"), QByteArray(64, 'b'));
    const QString txt = writeFile(QStringLiteral("notes.txt"), "notes");
    // A folder with a project file's extension: its name alone would pass, so it has to be refused
    // for not being a file.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.json")));

    const QString edit_name = gol->edit_project.name.getName();
    const struct {
        const char *what;
        int cfg_mode;
        bool on_tree;
        QList<QUrl> urls;
        Qt::DropActions offered;
    } cases[] = {
        {"text file", 0, true, {QUrl::fromLocalFile(txt)}, Qt::CopyAction},
        {"program file beside the tree", 0, false, {QUrl::fromLocalFile(bin)}, Qt::CopyAction},
        {"program file on the read-only tree", 1, true, {QUrl::fromLocalFile(bin)}, Qt::CopyAction},
        {"project file in custom configuration mode", 0, false, {QUrl::fromLocalFile(ini)}, Qt::CopyAction},
        {"JSON file in configuration-file mode", 1, false, {QUrl::fromLocalFile(json)}, Qt::CopyAction},
        {"two files", 0, false, {QUrl::fromLocalFile(json), QUrl::fromLocalFile(json)}, Qt::CopyAction},
        {"folder", 0, false, {QUrl::fromLocalFile(path(QStringLiteral("folder.json")))}, Qt::CopyAction},
        {"remote file", 0, false, {QUrl(QStringLiteral("http://127.0.0.1/line.json"))}, Qt::CopyAction},
        {"move only", 0, false, {QUrl::fromLocalFile(json)}, Qt::MoveAction},
    };
    // The mode is set again for every row, since rows switch between the two modes in no fixed
    // order.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(setCfgMode(c.cfg_mode));
        EXPECT_FALSE(dropOn(c.on_tree ? tree() : log(), c.urls, {}, c.offered));
        // Gives a wrongly accepted drop the chance to run its deferred work. Without this the two
        // checks below could pass before a box or dialog had appeared.
        QCoreApplication::processEvents();
        EXPECT_TRUE(MessageBox::takeAsked().empty());
        EXPECT_EQ(window->findChild<DowbloadFileDlg *>(), nullptr);
    }
    // Checked once after all rows, as a load in any of them would leave its mark: the JSON and ini
    // files both carry the name Dropped.
    EXPECT_EQ(gol->edit_project.name.getName(), edit_name);
    EXPECT_TRUE(gol->cfg_project.name.getName().isEmpty());
    EXPECT_TRUE(window->cfgFile().isEmpty());
}

} // namespace
