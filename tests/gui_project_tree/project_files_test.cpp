#include "tree_fixture.h"

#include "project/json_project.h"

#include <QFileInfo>

#include <nlohmann/json.hpp>

namespace {

// Fixture with one valid project on disk and in the tree. The colour helpers build the exact
// markup that the boxes use for success and failure.
class ProjectFilesTest : public TreeTest {
protected:
    void SetUp() override
    {
        TreeTest::SetUp();
        edit().name.setName(QStringLiteral("Line 3"));
        Program program({.align = edit().program.align()});
        const QString file = writeFile(QStringLiteral("app.bin"), QByteArray(300, 'p'));
        ASSERT_TRUE(program.loadProgramFile(file, 0).ok);
        // The path is kept as the program's name; a save looks there to see whether the program
        // file still exists.
        program.setName(file);
        program.resetProgramCrc();
        ASSERT_TRUE(edit().program.addProgram(program).ok);
        // The proposed save names are looked for in this folder, so pointing it at the test's own
        // directory keeps other files from changing the number that is proposed.
        host->temp_dir = dir.path();
        control->resetProjectItemView();
    }
    // The one box the command ended with.
    MessageBox::Asked lastBox()
    {
        const auto asked = MessageBox::takeAsked();
        EXPECT_EQ(asked.size(), 1u);
        // An empty box is returned when none was shown, so the caller's comparisons fail with a
        // message instead of reading past the end of an empty list.
        return asked.empty() ? MessageBox::Asked{} : asked.back();
    }
    QString green(const QString &text) const { return QStringLiteral("<font color=#00c800>") + text + QStringLiteral("</font>"); }
    QString red(const QString &text) const { return QStringLiteral("<font color=#c80000>") + text + QStringLiteral("</font>"); }
    // Saves the edit project as a project file under a chosen name; the saved path.
    QString saveIni(const QString &chosen)
    {
        FileDialog::setNextFileName(chosen);
        control->saveProjectToFile();
        const auto box = lastBox();
        // The box text is the saved path, a line break and the result, so the first section is the
        // path with the ending that the save gave it.
        return box.text.section(QStringLiteral("<br>"), 0, 0);
    }
    void useFileMode()
    {
        // The mode and the current project have to change together. Tests call this after saveIni,
        // which has to save the edit project and not the still empty file project.
        host->cfg_mode = 1;
        gol->cur_project = &gol->cfg_project;
    }
};

TEST_F(ProjectFilesTest, SaveProposesAFreeNameAndEndsTheFileInIni)
{
    writeFile(QStringLiteral("Line 3.ini"), "x");
    writeFile(QStringLiteral("Line 3_1.ini"), "x");
    FileDialog::setNextFileName(QString());  // cancelled: no message
    control->saveProjectToFile();
    auto asked = FileDialog::takeAsked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].title, QStringLiteral("Save configuration"));
    EXPECT_EQ(asked[0].path, path(QStringLiteral("Line 3_2.ini")));
    EXPECT_EQ(asked[0].filter, QStringLiteral("File (*.ini)"));
    EXPECT_TRUE(MessageBox::takeAsked().empty());

    struct Case {
        const char *chosen;
        const char *saved;
    };
    // The ending is compared with case: PROJ.INI does not count as ending in .ini and gets a
    // second one, while p.ini stays as it is.
    for (const Case c : {Case{"proj.txt", "proj.txt.ini"}, Case{"PROJ.INI", "PROJ.INI.ini"}, Case{"p.ini", "p.ini"}}) {
        FileDialog::setNextFileName(path(QLatin1String(c.chosen)));
        control->saveProjectToFile();
        const auto box = lastBox();
        const QString saved = path(QLatin1String(c.saved));
        EXPECT_EQ(box.text, saved + QStringLiteral("<br>") + green(QStringLiteral("Save successfully!")));
        EXPECT_EQ(box.icon, QMessageBox::NoIcon);
        // Takes the entry out of the list, so each round sees the path revealed by its own save.
        EXPECT_EQ(host->revealed.takeLast(), saved);
        // Read into a new project, so the data can come from nowhere but the saved file.
        Project back;
        EXPECT_TRUE(back.loadFromConfigFile(saved)) << c.saved;
        EXPECT_EQ(back.program.pg().at(0).data(), Bytes(300, 'p'));
    }
}

TEST_F(ProjectFilesTest, SaveReportsAFailedCheckAndListsOnlyTheProgramsLeft)
{
    // This is the file of the sole program, so dropping it leaves nothing to save and the command
    // ends before it asks for a file name.
    QFile::remove(path(QStringLiteral("app.bin")));
    control->saveProjectToFile();
    const auto box = lastBox();
    EXPECT_EQ(box.title, QStringLiteral("Save configuration"));
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_EQ(box.text, red(QStringLiteral("The program file does not exist, please reload the program file!")));
    EXPECT_TRUE(FileDialog::takeAsked().empty());
    EXPECT_EQ(row(Row::programs)->childCount(), 1);  // the erase row alone

    // With another program left, the lost one is dropped quietly and the save goes on.
    Program second({.align = edit().program.align()});
    // The addresses 0x8000 and 0x10000 are far enough apart for the two programs not to overlap.
    const QString file = writeFile(QStringLiteral("b.bin"), QByteArray(10, 'b'));
    ASSERT_TRUE(second.loadProgramFile(file, 0x8000).ok);
    second.setName(file);
    ASSERT_TRUE(edit().program.addProgram(second).ok);
    Program gone({.align = edit().program.align()});
    const QString lost = writeFile(QStringLiteral("c.bin"), QByteArray(10, 'c'));
    ASSERT_TRUE(gone.loadProgramFile(lost, 0x10000).ok);
    gone.setName(lost);
    ASSERT_TRUE(edit().program.addProgram(gone).ok);
    control->resetProjectItemView();
    // Removed after the program was loaded and added, because loading needs the file. The later
    // save then finds one program with its file and one without.
    QFile::remove(lost);
    const QString saved = saveIni(path(QStringLiteral("two.ini")));
    EXPECT_EQ(saved, path(QStringLiteral("two.ini")));
    // The erase row and b.bin; the program from c.bin is gone.
    EXPECT_EQ(row(Row::programs)->childCount(), 2);
}

TEST_F(ProjectFilesTest, LoadShowsTheFileProjectAndAFailedLoadForgetsIt)
{
    const QString saved = saveIni(path(QStringLiteral("keep.ini")));
    useFileMode();
    FileDialog::setNextFileName(saved);
    control->loadProjectFromFile();
    auto box = lastBox();
    EXPECT_EQ(box.title, QStringLiteral("Load configuration"));
    EXPECT_EQ(box.text, saved + QStringLiteral("<br>") + green(QStringLiteral("Load successfully!")));
    // The host keeps the bare file name for one use and the full path for the other.
    EXPECT_EQ(host->cfg_file, QStringLiteral("keep.ini"));
    EXPECT_EQ(host->cfg_file_view, saved);
    EXPECT_EQ(rowText(Row::project), QStringLiteral("[Line 3]"));
    EXPECT_EQ(row(Row::programs)->childCount(), 2);

    // The good load came first so that this failure has a remembered file, a project and tree rows
    // to forget.
    const QString broken = writeFile(QStringLiteral("broken.ini"), QByteArray("386x not a project file"));
    FileDialog::setNextFileName(broken);
    control->loadProjectFromFile();
    box = lastBox();
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_EQ(box.text, broken + QStringLiteral("<br>") + red(QStringLiteral("Load failed!")));
    EXPECT_TRUE(host->cfg_file.isEmpty());
    EXPECT_TRUE(host->cfg_file_view.isEmpty());
    // The fallback "?" tells a key that is absent from one that was stored empty; the empty text
    // has to be stored.
    EXPECT_EQ(gol->face_cfg.value<std::string>("cfg_file", "?"), "");
    EXPECT_TRUE(gol->cfg_project.name.getName().isEmpty());
    EXPECT_EQ(host->tree.topLevelItemCount(), 0);
}

TEST_F(ProjectFilesTest, ReloadAfterTheFileWasDeletedFailsAndForgetsIt)
{
    const QString saved = saveIni(path(QStringLiteral("keep.ini")));
    useFileMode();
    FileDialog::setNextFileName(saved);
    control->loadProjectFromFile();
    lastBox();
    // The first reload shows that the command works while the file exists, so the later failure is
    // due to the deletion.
    EXPECT_TRUE(trigger(row(Row::project), "reload_cfg"));
    EXPECT_EQ(lastBox().text, saved + QStringLiteral("<br>") + green(QStringLiteral("Reload successfully!")));

    QFile::remove(saved);
    EXPECT_TRUE(trigger(row(Row::project), "reload_cfg"));
    auto box = lastBox();
    EXPECT_EQ(box.title, QStringLiteral("Reload configuration"));
    // The box still names the file, although the remembered path is empty by the time the command
    // returns.
    EXPECT_EQ(box.text, saved + QStringLiteral("<br>") + red(QStringLiteral("Reload failed!")));
    EXPECT_TRUE(host->cfg_file.isEmpty());
    EXPECT_EQ(host->tree.topLevelItemCount(), 0);

    // Nothing remembered: the box says only that the reload failed.
    control->reloadProjectFile();
    EXPECT_EQ(lastBox().text, red(QStringLiteral("Reload failed!")));
}

TEST_F(ProjectFilesTest, RemoveForgetsTheFileProject)
{
    const QString saved = saveIni(path(QStringLiteral("keep.ini")));
    useFileMode();
    FileDialog::setNextFileName(saved);
    control->loadProjectFromFile();
    lastBox();
    EXPECT_TRUE(trigger(nullptr, "rm_cfg"));
    EXPECT_TRUE(MessageBox::takeAsked().empty());
    EXPECT_TRUE(host->cfg_file.isEmpty());
    EXPECT_TRUE(gol->cfg_project.name.getName().isEmpty());
    EXPECT_EQ(host->tree.topLevelItemCount(), 0);
    // With no file project left, the menu offers loading and nothing that needs a project.
    EXPECT_EQ(menuNames(nullptr), QStringList{"load_cfg"});
}

TEST_F(ProjectFilesTest, JsonSaveWritesThePureAsciiFileEvenForAProjectThatFailsItsCheck)
{
    edit().offline.setEnable(true);  // no password: the check would refuse it
    // Confirms that the project really fails its check; without that, the save below would prove
    // nothing.
    ASSERT_NE(edit().checkProject(), ProjectResult::pj_success);
    writeFile(QStringLiteral("Line 3.json"), "x");
    // The chosen name has no ending, and the saved file gets .json.
    FileDialog::setNextFileName(path(QStringLiteral("out")));
    EXPECT_TRUE(trigger(nullptr, "save"));
    EXPECT_EQ(FileDialog::takeAsked().at(0).path, path(QStringLiteral("Line 3_1.json")));
    const QString saved = path(QStringLiteral("out.json"));
    EXPECT_EQ(lastBox().text, saved + QStringLiteral("<br>") + green(QStringLiteral("Save successfully!")));
    QFile file(saved);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // Fixes the order of the keys and the indent of four spaces as well as the values.
    EXPECT_TRUE(text.startsWith("{\n    \"cur_chip\": \"VKR386x/VKR381x 512K\",\n    \"project\": {"));
    for (char c : text)
        EXPECT_LT(std::uint8_t(c), 0x80);
}

TEST_F(ProjectFilesTest, JsonLoadReplacesTheEditProjectAndSelectsItsChip)
{
    // Two settings are changed before the save so that they can be recognised after the load.
    edit().rst.setEnable(true);
    edit().dld_mode.setMode(DLD_CHIP);
    FileDialog::setNextFileName(path(QStringLiteral("p.json")));
    control->saveJsonProjectFile();
    lastBox();

    // The project, its name and the chip are all changed, so the values found after the load must
    // have come from the file.
    edit().clear();
    edit().name.setName(QStringLiteral("Other"));
    gol->chip.setNameOfChip(QStringLiteral("VKR386x/VKR381x 1M"));
    control->resetProjectItemView();
    FileDialog::setNextFileName(path(QStringLiteral("p.json")));
    EXPECT_TRUE(trigger(row(Row::project), "load"));
    EXPECT_EQ(lastBox().text, path(QStringLiteral("p.json")) + QStringLiteral("<br>") + green(QStringLiteral("Load successfully!")));
    EXPECT_EQ(edit().name.getName(), QStringLiteral("Line 3"));
    EXPECT_TRUE(edit().rst.getEnable());
    EXPECT_EQ(edit().dld_mode.getMode(), DLD_CHIP);
    ASSERT_EQ(edit().program.getProgramNum(), 1);
    EXPECT_EQ(edit().program.pg()[0].data(), Bytes(300, 'p'));
    EXPECT_EQ(gol->chip.chip_ctrl.getName().value_or(QString()), QStringLiteral("VKR386x/VKR381x 512K"));
    EXPECT_EQ(edit().chip_name, QStringLiteral("VKR386x/VKR381x 512K"));
    // The program area follows the chip that was loaded: the 512K chip has 0x7F000 bytes for
    // programs.
    EXPECT_EQ(edit().program.size(), 0x7F000);
    // The load also updates the stored settings, both the chip and the project, and not just the
    // objects in memory.
    EXPECT_EQ(gol->face_cfg.value<std::string>("cur_chip", ""), "VKR386x/VKR381x 512K");
    EXPECT_EQ(gol->face_cfg.getConfigValue("project")["name"], "Line 3");
    EXPECT_EQ(rowText(Row::project), QStringLiteral("[Line 3]"));
    EXPECT_EQ(host->chip_views, 1);
}

TEST_F(ProjectFilesTest, JsonLoadRefusesFilesItCannotUseAndChangesNothing)
{
    const auto json = [&](const QString &name, const nlohmann::json &content) {
        return writeFile(name, QByteArray::fromStdString(content.dump()));
    };
    // In order: an unknown chip, a project without a name, a file without a chip, text that is not
    // JSON, and a path where no file exists.
    const QString files[] = {
        json(QStringLiteral("chip.json"), {{"cur_chip", "VKR9999"}, {"project", {{"name", "X"}}}}),
        json(QStringLiteral("noname.json"), {{"cur_chip", "VKR386x/VKR381x 256K"}, {"project", {{"mode", 1}}}}),
        json(QStringLiteral("member.json"), {{"project", {{"name", "X"}}}}),
        writeFile(QStringLiteral("text.json"), "{ not json"),
        path(QStringLiteral("missing.json")),
    };
    for (const QString &file : files) {
        FileDialog::setNextFileName(file);
        control->loadJsonProjectFile();
        const auto box = lastBox();
        EXPECT_EQ(box.icon, QMessageBox::Critical) << file.toStdString();
        EXPECT_EQ(box.text, file + QStringLiteral("<br>") + red(QStringLiteral("Load failed!")));
        EXPECT_EQ(edit().name.getName(), QStringLiteral("Line 3"));
        // The file without a project name does hold a valid 256K chip, so an unchanged chip shows
        // that it is not selected before the whole file has been accepted.
        EXPECT_EQ(gol->chip.chip_ctrl.getName().value_or(QString()), QStringLiteral("VKR386x/VKR381x 512K"));
    }
}

TEST_F(ProjectFilesTest, JsonLoadThatLeavesThingsOutSaysWhichInItsBoxAndTheLog)
{
    // Two members have the wrong type: "file" is an object where a list of pairs is expected, and
    // "rst" is text where a boolean is. The others are valid, so the load has something to keep.
    const nlohmann::json content = {
        {"cur_chip", "VKR386x/VKR381x 512K"},
        {"project",
         {{"name", "Lenient"},
          {"program", {{"er_full", true}, {"file", {{"0", "app.bin"}}}}},
          {"rst", "yes"},
          {"auto", true}}}};
    const QString file = writeFile(QStringLiteral("lenient.json"), QByteArray::fromStdString(content.dump()));
    FileDialog::setNextFileName(file);
    EXPECT_TRUE(trigger(row(Row::project), "load"));
    const auto box = lastBox();
    EXPECT_EQ(box.icon, QMessageBox::Warning);
    EXPECT_EQ(box.text, file + QStringLiteral("<br>") + green(QStringLiteral("Load successfully!")));
    const QStringList expected = {
        QStringLiteral("What the project file holds and the project left out:"),
        QStringLiteral("\"project.program.file\" must be a list of [address, file] pairs; it is left out of the project"),
        QStringLiteral("\"project.rst\" must be true or false; it is left out of the project"),
    };
    // The box shows rich text, so the quotation marks in the messages arrive as HTML entities,
    // while the log below gets the same lines unescaped.
    QStringList escaped;
    for (const QString &line : expected)
        escaped << line.toHtmlEscaped();
    EXPECT_EQ(box.informative, escaped.join(QStringLiteral("<br>")));
    // The log starts with a line that names the file, which the box carries in its main text
    // instead.
    EXPECT_EQ(host->logged, QStringList{QStringLiteral("Load: ") + file} + expected);
    // What could be taken was taken.
    EXPECT_EQ(edit().name.getName(), QStringLiteral("Lenient"));
    EXPECT_EQ(edit().program.getProgramNum(), 0);
    EXPECT_TRUE(edit().auto_start.getEnable());

    // A file that leaves nothing out says nothing more.
    host->logged.clear();
    FileDialog::setNextFileName(path(QStringLiteral("clean.json")));
    control->saveJsonProjectFile();
    lastBox();
    FileDialog::setNextFileName(path(QStringLiteral("clean.json")));
    EXPECT_TRUE(trigger(row(Row::project), "load"));
    EXPECT_EQ(lastBox().icon, QMessageBox::NoIcon);
    EXPECT_TRUE(host->logged.isEmpty());
}

} // namespace
