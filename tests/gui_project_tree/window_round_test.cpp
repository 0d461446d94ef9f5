// The tree in the real chip download window against the embedded simulated
// programmer: a project built in the tree is downloaded from the run button,
// and project files pass between the window and the command line.

#include "support/gui_test.h"
#include "support/recording_view.h"
#include "support/test_process.h"

#include "chip_dld/chip_download_dlg.h"
#include "frame/gui_options.h"
#include "project_tree/dowbload_file_dlg.h"
#include "project_tree/mac_setting_dlg.h"
#include "project_tree/project_control.h"

#include "gol.h"
#include "sim/sim_backend.h"
#include "sim/sim_programmer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <nlohmann/json.hpp>

#include <memory>

namespace {

using Row = ProjectControl::Row;

// Joins the real window to a simulated programmer in one process. Gol reaches the simulator
// through the device registry, the window works on the same Gol, and tests read the simulated
// chip's memory directly through prog. The tree pointer belongs to the window and is valid only
// while the window exists.
class WindowRoundTest : public GuiTest {
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        old_dir = QDir::currentPath();
        QDir::setCurrent(dir.path());
        sim::SimOptions options;
        options.chip_model = 1;
        prog = std::make_unique<sim::SimProgrammer>(options);
        // The simulator is put into the registry before Gol is created with it, so that
        // findAndOpen() below has a programmer to open.
        auto devices = std::make_shared<HidBackendRegistry>(nullptr);
        devices->setSimulator(std::make_shared<sim::SimBackend>(*prog));
        gol = std::make_unique<Gol>(&guiApp(), devices);
        ASSERT_TRUE(gol->init_load());
        gol->language.setMode(1);
        ASSERT_TRUE(gol->chip.setNameOfChip(QStringLiteral("VKR386x/VKR381x 512K")));
        gol->edit_project.setChip(gol->chip.chip_ctrl);
        gol->edit_project.name.setName(QStringLiteral("Round"));
        // The frame stands for the main window: questions and messages go to the recording view,
        // and requests to show the chip type are counted in chip_views.
        window = std::make_unique<ChipDownloadDlg>(
            ChipDldFrame{*gol, view, [] { return nullptr; }, {}, {}, {}, {}, {}, [this] { ++chip_views; }, nullptr});
        window->initFaceConfig();
        window->initFaceView(true);
        window->reflashFaceView();
        // Shown before the tests run, because mouse clicks on rows need a widget that is laid out.
        window->show();
        ASSERT_EQ(gol->kestrel.kestrel.findAndOpen(), OPEN_SUCCESS);
        gol->kestrel.setKestrel(true, true);
        // The pointer form of dynamic_cast gives null for another controller type, which the
        // assert reports, where the reference form would throw.
        tree = dynamic_cast<ProjectControl *>(&window->pjCtrl());
        ASSERT_NE(tree, nullptr);
    }
    // The window goes first, as it works with Gol and the view. The programmer is closed while the
    // simulator behind it is still alive, and the working directory is restored before the
    // temporary one is removed.
    void TearDown() override
    {
        window.reset();
        gol->kestrel.kestrel.close();
        QDir::setCurrent(old_dir);
        GuiTest::TearDown();
    }

    QString path(const QString &name) const { return dir.filePath(name); }
    // Returns the bytes written, not the path, so that a test can compare them with the chip's
    // memory later.
    QByteArray writeFile(const QString &name, const QByteArray &bytes) const
    {
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return bytes;
    }
    // Fills byte i with i * 7 + seed, cut to eight bits: seed 3 gives 3, 10, 17 and so on. As 7 is
    // odd, the values repeat only after 256 bytes, so data shifted by a smaller distance shows up
    // as a difference.
    static QByteArray pattern(int size, int seed)
    {
        QByteArray bytes(size, 0);
        for (int i = 0; i < size; ++i)
            bytes[i] = char((i * 7 + seed) & 0xFF);
        return bytes;
    }
    // Returns false when the entry is missing or disabled, so callers can tell a refused action
    // from one that ran.
    bool trigger(QTreeWidgetItem *item, const char *name)
    {
        tree->rightClicked(item);
        QAction *action = tree->contextMenu()->findChild<QAction *>(QLatin1String(name));
        if (!action || !action->isEnabled())
            return false;
        action->trigger();
        tree->contextMenu()->hide();
        return true;
    }
    // Adds a program file through Add Program, Load Program and Ok.
    void addProgram(const QString &name, const QString &address = {})
    {
        // An empty address keeps the one the dialog proposes. A given address is hexadecimal
        // without a prefix. A failed ASSERT ends this helper but not the calling test.
        ASSERT_TRUE(trigger(tree->row(Row::programs), "add_program"));
        auto *dialog = qobject_cast<DowbloadFileDlg *>(tree->openDialog());
        ASSERT_NE(dialog, nullptr);
        if (!address.isEmpty())
            dialog->findChild<QLineEdit *>(QStringLiteral("addrLEdit"))->setText(address);
        // The spy is connected before the click that starts loading, and the file name is queued
        // before it too, because the button asks for a file at once. Loading ends later with a
        // signal, which is awaited for up to five seconds; Ok comes after that.
        QSignalSpy loaded(dialog, &DowbloadFileDlg::loadFinished);
        FileDialog::setNextFileName(path(name));
        dialog->findChild<QPushButton *>(QStringLiteral("loadProgramBt"))->click();
        ASSERT_TRUE(loaded.wait(5000));
        dialog->findChild<QPushButton *>(QStringLiteral("okBt"))->click();
        ASSERT_FALSE(dialog->isVisible());
    }
    // Presses the run button and waits for the run's verdict.
    QString run()
    {
        window->findChild<QPushButton *>(QStringLiteral("runCtrlBt"))->click();
        QLabel *result = window->findChild<QLabel *>(QStringLiteral("runRetLabel"));
        // The verdict is the first non-empty text of the result label, awaited for up to 30
        // seconds. After a timeout the returned text is empty, so a comparison with the expected
        // verdict fails as well.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !RecordingView::plainText(result->text()).isEmpty(); }, 30000));
        return RecordingView::plainText(result->text());
    }
    Bytes chipFlash(std::size_t address, std::size_t size) const
    {
        Bytes out;
        // The bytes are copied inside the callback, so the test does not hold on to the
        // simulator's state. The range from address to address + size must lie within the flash.
        prog->inspect([&](const sim::SimState &state) {
            const Bytes &flash = state.chip.flash();
            out.assign(flash.begin() + address, flash.begin() + address + size);
        });
        return out;
    }
    Bytes chipInfo(std::size_t address, std::size_t size) const
    {
        Bytes out;
        // Works like chipFlash(), but on the INFO area, where the MAC is written.
        prog->inspect([&](const sim::SimState &state) {
            const Bytes &info = state.chip.info();
            out.assign(info.begin() + address, info.begin() + address + size);
        });
        return out;
    }
    // Converts to the byte type of the chip's memory, so that the two can be compared directly.
    static Bytes bytesOf(const QByteArray &bytes) { return Bytes(bytes.begin(), bytes.end()); }
    // A click on the check box's indicator, as the operator makes it.
    static void clickBox(QCheckBox *box) { QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2)); }
    // A click on a switch row's icon.
    void clickSwitch(QTreeWidgetItem *item) const
    {
        // visualItemRect() gives viewport coordinates, so the click goes to the viewport and not
        // to the tree widget. The point lies 8 pixels from the row's left edge, at half its
        // height.
        QTreeWidget *widget = window->projectTreeWidget();
        const QRect rect = widget->visualItemRect(item);
        QTest::mouseClick(widget->viewport(), Qt::LeftButton, {}, QPoint(rect.left() + 8, rect.center().y()));
    }
    // vkr38xx-cli with the embedded simulator and no USB; its exit status.
    int cli(const QStringList &arguments, QByteArray *output = nullptr) const
    {
        // The command line runs as a process of its own with its own simulator, so nothing it
        // downloads reaches prog. It works in the test's directory, which lets tests pass bare
        // file names.
        ProcessOptions options;
        options.working_dir = dir.path();
        options.merged = true;
        options.timeout = std::chrono::seconds(60);
        // The fixed options come before the caller's arguments, so a test can add further global
        // options ahead of the command, as with --sim-chip.
        const ProcessRun run =
            runProcess(QStringLiteral(VKR_CLI_PATH), QStringList{"--no-usb", "--simulator", "--lang", "en"} + arguments, options);
        EXPECT_TRUE(run.finished);
        if (output)
            *output = run.out;
        return run.status;
    }

    // Members are destroyed in reverse order: the window before the view and Gol it refers to, and
    // the directory last.
    QTemporaryDir dir;
    QString old_dir;
    std::unique_ptr<sim::SimProgrammer> prog;
    std::unique_ptr<Gol> gol;
    RecordingView view;
    std::unique_ptr<ChipDownloadDlg> window;
    ProjectControl *tree = nullptr;
    int chip_views = 0;
};

TEST_F(WindowRoundTest, ProjectBuiltInTheTreeIsDownloadedFromTheRunButton)
{
    // The sizes and seeds differ, so the two files cannot be mistaken for each other. The first
    // lies at address 0 and ends well below 0x20000, where the second starts.
    const QByteArray app = writeFile(QStringLiteral("app.bin"), pattern(5000, 3));
    const QByteArray data = writeFile(QStringLiteral("data.bin"), pattern(300, 11));
    addProgram(QStringLiteral("app.bin"));
    addProgram(QStringLiteral("data.bin"), QStringLiteral("20000"));
    ASSERT_EQ(gol->edit_project.program.getProgramNum(), 2);

    // Ticking the box in the window selects the MAC option, which brings its rows into the tree.
    // The click on the row's icon then enables it; selecting and enabling are separate steps.
    window->findChild<QCheckBox *>(QStringLiteral("dldMacCBox"))->click();
    ASSERT_NE(tree->row(Row::mac_head), nullptr);
    tree->leftClicked(tree->row(Row::mac_head), ProjectControl::iconZoneStart(1, 100) + 10);
    ASSERT_TRUE(gol->edit_project.mac.isEnable());
    ASSERT_TRUE(trigger(tree->row(Row::mac_head), "set_mac"));
    auto *mac = qobject_cast<MacSettingDlg *>(tree->openDialog());
    ASSERT_NE(mac, nullptr);
    // Automatic counting with a step of 1 is what makes the record advance once the chip has been
    // programmed.
    mac->findChild<QCheckBox *>(QStringLiteral("autoAddCBox"))->setChecked(true);
    mac->findChild<QLineEdit *>(QStringLiteral("stepLEdit"))->setText(QStringLiteral("1"));
    mac->findChild<QPushButton *>(QStringLiteral("okBt"))->click();
    ASSERT_FALSE(mac->isVisible());

    EXPECT_EQ(run(), QStringLiteral("Success!"));
    EXPECT_EQ(chipFlash(0, app.size()), bytesOf(app));
    EXPECT_EQ(chipFlash(0x20000, data.size()), bytesOf(data));
    // The chip gets the value from before the count: its last byte is 05, while the record in the
    // tree moves on to 06 for the next chip. The row is polled, since it may change a little after
    // the verdict appears.
    EXPECT_EQ(chipInfo(0x100, 6), (Bytes{0, 1, 2, 3, 4, 5}));
    // The MAC advanced after the chip, and its row says so.
    EXPECT_TRUE(QTest::qWaitFor([&] { return tree->row(Row::mac_data)->text(0).endsWith(QStringLiteral("06")); }, 2000));
    EXPECT_EQ(tree->row(Row::mac_data)->text(0), QStringLiteral("Data: 00 01 02 03 04 06"));
}

TEST_F(WindowRoundTest, AMouseClickOnASwitchIconTogglesIt)
{
    QTreeWidget *widget = window->projectTreeWidget();
    QTreeWidgetItem *reset = tree->row(Row::rst);
    ASSERT_NE(reset, nullptr);
    // The switch has to start off, or the click would turn it off and the checks below would mean
    // nothing.
    ASSERT_FALSE(gol->edit_project.rst.getEnable());
    const QRect rect = widget->visualItemRect(reset);
    // The icon of a depth-1 row sits right of two indentation steps; the text does not toggle.
    QTest::mouseClick(widget->viewport(), Qt::LeftButton, {}, QPoint(rect.left() + 8, rect.center().y()));
    EXPECT_TRUE(gol->edit_project.rst.getEnable());
    EXPECT_EQ(reset->foreground(0).color(), QColor(0, 0, 255));
    // 120 pixels from the left edge is on the text. The switch must keep the state that the icon
    // click gave it.
    QTest::mouseClick(widget->viewport(), Qt::LeftButton, {}, QPoint(rect.left() + 120, rect.center().y()));
    EXPECT_TRUE(gol->edit_project.rst.getEnable());
}

TEST_F(WindowRoundTest, ProjectFilesPassBetweenTheWindowAndTheCommandLine)
{
    // The same bytes serve both directions: the command line verifies them against its own chip,
    // and the window's run is compared with them at the end.
    const QByteArray app = writeFile(QStringLiteral("app.bin"), pattern(7000, 5));
    addProgram(QStringLiteral("app.bin"));
    gol->edit_project.dld_mode.setMode(DLD_CHIP);
    // Saved by the window, downloaded by the command line.
    FileDialog::setNextFileName(path(QStringLiteral("window.json")));
    // The file name is queued beforehand, because saving asks for it while the menu entry is being
    // handled.
    ASSERT_TRUE(trigger(tree->row(Row::project), "save"));
    QByteArray output;
    // Exit status 0 alone would not show that the verification took place, so its message is
    // looked for as well.
    EXPECT_EQ(cli({QStringLiteral("download"), QStringLiteral("window.json"), QStringLiteral("--verify")}, &output), 0)
        << output.toStdString();
    EXPECT_TRUE(output.contains("Verify: the chip holds the project")) << output.toStdString();

    // Written by the command line, loaded and downloaded by the window.
    ASSERT_EQ(cli({QStringLiteral("project"), QStringLiteral("convert"), QStringLiteral("window.json"),
                   QStringLiteral("cli.ini")}, &output), 0) << output.toStdString();
    // Index 1 switches the window to working from a project file, which makes the load button the
    // way in.
    window->findChild<QComboBox *>(QStringLiteral("cfgModeCBox"))->setCurrentIndex(1);
    ASSERT_EQ(window->cfgMode(), 1);
    // The count is taken before loading, as building the window may already have raised it.
    const int chip_views_before = chip_views;
    FileDialog::setNextFileName(path(QStringLiteral("cli.ini")));
    window->findChild<QPushButton *>(QStringLiteral("loadCfgBt"))->click();
    // Loading may end after the click returns, so the project row is awaited for up to two
    // seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return tree->row(Row::project) != nullptr; }, 2000));
    ASSERT_NE(tree->row(Row::project), nullptr);
    // The window keeps the path relative to the working directory, so just the file name remains.
    EXPECT_EQ(window->cfgFile(), QStringLiteral("cli.ini"));
    EXPECT_GT(chip_views, chip_views_before) << "the main window is asked to show the file's chip";
    EXPECT_EQ(run(), QStringLiteral("Success!"));
    // prog was not touched by the command line's download, so these bytes can come only from the
    // window's run.
    EXPECT_EQ(chipFlash(0, app.size()), bytesOf(app));
}

TEST_F(WindowRoundTest, TheEncryptionBoxTheTreeAndTheRunAgreeAfterABadKeyFile)
{
    writeFile(QStringLiteral("app.bin"), pattern(3000, 9));
    addProgram(QStringLiteral("app.bin"));
    auto *box = window->findChild<QCheckBox *>(QStringLiteral("dldEncryptCBox"));
    // Clicked with the mouse like an operator's click, so the box and the tree are tested along
    // the real event path. The encryption row must appear as a result.
    clickBox(box);
    ASSERT_TRUE(box->isChecked());
    ASSERT_NE(tree->row(Row::encrypt_head), nullptr);

    // A key file that fails to load clears the option: the box and the tree follow.
    writeFile(QStringLiteral("bad.yaml"), "secure_enable: true\n");
    // This file has one setting and lacks the offset and the keys that the later file carries.
    // After the failed load the option must not stay ticked in one place and be gone in the other.
    FileDialog::setNextFileName(path(QStringLiteral("bad.yaml")));
    ASSERT_TRUE(trigger(tree->row(Row::encrypt_key), "set_encrypt"));
    EXPECT_FALSE(box->isChecked());
    EXPECT_EQ(tree->row(Row::encrypt_head), nullptr);

    // The failed load cleared the option, and the row that takes a key file went with it, so the
    // box has to be ticked again before the next file.
    clickBox(box);
    ASSERT_TRUE(box->isChecked());
    writeFile(QStringLiteral("good.yaml"), "secure_enable: true\nanti_injection_enable: false\n"
                                           "encrypt_flash_offset: 0x2000\n"
                                           "encrypt_key: '00112233445566778899aabbccddeeff'\n"
                                           "debug_protect_enable: false\ndebug_key: ''\n");
    FileDialog::setNextFileName(path(QStringLiteral("good.yaml")));
    ASSERT_TRUE(trigger(tree->row(Row::encrypt_key), "set_encrypt"));
    // Two accepting answers are queued ahead of the click, because an answer has to be in place
    // before a question comes up.
    view.answerNext(true);
    view.answerNext(true);
    clickSwitch(tree->row(Row::encrypt_head));
    ASSERT_TRUE(gol->edit_project.encrypt.isEnable());
    EXPECT_TRUE(box->isChecked());

    FileDialog::setNextFileName(path(QStringLiteral("saved.json")));
    ASSERT_TRUE(trigger(tree->row(Row::project), "save"));
    QFile saved(path(QStringLiteral("saved.json")));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // The saved file is parsed rather than searched as text, so its layout does not matter. Select
    // is the tick in the window, enable the switch in the tree; both must have been written.
    const auto json = nlohmann::json::parse(saved.readAll().toStdString());
    EXPECT_EQ(json["project"]["encrypt"]["select"], true);
    EXPECT_EQ(json["project"]["encrypt"]["enable"], true);

    EXPECT_EQ(run(), QStringLiteral("Success!"));
    // The expected line is fetched by its language key, so the test does not depend on the
    // wording.
    const QString log = window->findChild<QPlainTextEdit *>(QStringLiteral("logPEdit"))->toPlainText();
    EXPECT_TRUE(log.contains(gol->language.getStr(QStringLiteral("dld_encrypt_tchip")))) << log.toStdString();
    bool encrypted = false;
    // Asks the simulated chip itself, as a successful verdict and a log line do not prove that
    // encryption was switched on.
    prog->inspect([&](const sim::SimState &state) { encrypted = state.chip.isEncrypted(); });
    EXPECT_TRUE(encrypted);
}

TEST_F(WindowRoundTest, TheEmbeddedSimulatorCarriesTheChipChosenInTheTool)
{
    // Larger than the 512K chip's flash: only a 1M chip holds it.
    const QByteArray big = writeFile(QStringLiteral("big.bin"), pattern(0x90000, 21));
    // nlohmann::json turns a list of pairs that start with a string into an object. The entry with
    // 0 and the file name starts with a number and so stays an array: address first, then file.
    // The file has 0x90000 bytes, while 512K is 0x80000.
    const nlohmann::json project = {
        {"cur_chip", "VKR386x/VKR381x 1M"},
        {"project", {{"name", "Big"}, {"program", {{"er_full", false}, {"file", {{0, "big.bin"}}}}}, {"mode", DLD_CHIP}}}};
    writeFile(QStringLiteral("big.json"), QByteArray::fromStdString(project.dump()));
    // Connected before the project is loaded, so that the 1M chip named in the file reaches the
    // simulator too. Without it the simulator would keep the chip of SetUp() and the file would
    // not fit.
    followChosenChip(*prog, GuiOptions{}, gol->chip);

    FileDialog::setNextFileName(path(QStringLiteral("big.json")));
    ASSERT_TRUE(trigger(tree->row(Row::project), "load"));
    ASSERT_EQ(gol->edit_project.program.getProgramNum(), 1);
    EXPECT_EQ(run(), QStringLiteral("Success!"));
    // Reading back the full size goes past 0x80000, which also shows that the simulated flash has
    // grown with the chosen chip.
    EXPECT_EQ(chipFlash(0, big.size()), bytesOf(big));

    // The command line's simulator likewise, unless its chip is given.
    QByteArray output;
    // Without --sim-chip the project's cur_chip decides and the download succeeds.
    EXPECT_EQ(cli({QStringLiteral("download"), QStringLiteral("big.json"), QStringLiteral("--verify")}, &output), 0)
        << output.toStdString();
    // A chip given by hand wins over the project's: with 0 the same file fails with status 1.
    EXPECT_EQ(cli({QStringLiteral("--sim-chip"), QStringLiteral("0"), QStringLiteral("download"), QStringLiteral("big.json")},
                  &output),
              1)
        << output.toStdString();
    // With 2 the given chip holds the file, so the failure above came from the chip and not from
    // the option being there.
    EXPECT_EQ(cli({QStringLiteral("--sim-chip"), QStringLiteral("2"), QStringLiteral("download"), QStringLiteral("big.json")},
                  &output),
              0)
        << output.toStdString();
}

} // namespace
