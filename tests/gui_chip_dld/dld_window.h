/*
 * Runs the real main window against a simulated programmer, inside a temporary working directory.
 * A test may set options, then calls start(), which writes the settings file, creates the
 * programmer and calls open() to build the window on both. After that it drives the window through
 * widgets found by name and reads back the log, the result label and the simulator's state. The
 * window, gol and the programmer depend on one another in that order, so teardown takes them down
 * in the same order.
 */
#pragma once

// The tool's main window over an embedded simulated programmer, in English,
// with the chip download window found by name and the dialogs scripted.

#include "support/gui_test.h"

#include "chip/chip_dld_run.h"
#include "chip_dld/chip_download_dlg.h"
#include "config/tool_settings.h"
#include "frame/child_face_control.h"
#include "frame/face_page.h"
#include "frame/main_dlg.h"
#include "frame/menu_ctrl.h"
#include "gol.h"
#include "kestrel/kestrel_connect_ctrl.h"
#include "project/project.h"
#include "project_tree/project_control.h"
#include "sim/sim_backend.h"
#include "sim/sim_programmer.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <memory>

// Byte i is seed + 13 * i modulo 256, so seed 1 gives 1, 14, 27. As 13 is odd, the values repeat
// only after 256 bytes, and data shifted by less than that does not compare equal.
inline Bytes pattern(std::size_t size, std::uint8_t seed = 1)
{
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(seed + i * 13);
    return bytes;
}

// The caller keeps at + size within bytes.size(); the range is not checked here.
inline Bytes slice(const Bytes &bytes, std::size_t at, std::size_t size)
{
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                 bytes.begin() + static_cast<std::ptrdiff_t>(at + size));
}

class DldWindowTest : public GuiTest {
protected:
    // Options of the simulated programmer; set before start().
    sim::SimOptions options;

    void SetUp() override
    {
        GuiTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        // Taken before the switch, because TearDown() has to return there.
        previous_dir = QDir::currentPath();
        QDir::setCurrent(dir.path());
    }
    void TearDown() override
    {
        // main is null when a test never called start() or has already dropped the window itself.
        if (main) {
            // Nothing may still be running when the window goes.
            EXPECT_TRUE(QTest::qWaitFor([&] { return !window->isBusy(); }, 10000));
            main->close();
            main.reset();
        }
        // gol goes after the window built on it and before prog, which its simulator backend was
        // given by reference.
        gol.reset();
        prog.reset();
        // Leaves the temporary directory before dir's destructor removes it.
        QDir::setCurrent(previous_dir);
        GuiTest::TearDown();
    }

    // Builds the main window with the given settings and waits until the
    // monitor has found the programmer.
    void start(nlohmann::json settings = nlohmann::json::object())
    {
        // Replaces a language passed by the caller; the other keys stay as given.
        settings["language"] = 1;
        QFile file(settingsPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString(settings.dump()));
        // Closing flushes the text to disk before open() hands the path to the window.
        file.close();
        prog = std::make_unique<sim::SimProgrammer>(options);
        // A fatal assertion leaves just the function it is in, so the wrapper is needed to stop
        // here as well.
        ASSERT_NO_FATAL_FAILURE(open());
    }

    // Builds the main window on the settings file as it is, over the programmer there is.
    void open()
    {
        auto devices = std::make_shared<HidBackendRegistry>(nullptr);
        devices->setSimulator(std::make_shared<sim::SimBackend>(*prog));
        gol = std::make_unique<Gol>(&guiApp(), devices);
        main = std::make_unique<MainDlg>(*gol, tool_settings,
                                         MainDlg::Paths{settingsPath(), dir.filePath(QStringLiteral("tool.json"))});
        // Created before show() so that no signal goes unrecorded; the first argument of the first
        // one must be true.
        QSignalSpy loaded(main.get(), &MainDlg::load_finished);
        main->show();
        ASSERT_TRUE(loaded.wait(5000));
        ASSERT_TRUE(loaded.front().front().toBool());
        window = qobject_cast<ChipDownloadDlg *>(main->childFace()->chipDownloadPage());
        ASSERT_NE(window, nullptr);
        // The window reads clock_s through the fixture, so a test moves time by assigning to that
        // member.
        window->setClock([this] { return clock_s; });
        window->setPhySaveDelay(0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return gol->kestrel.isConnect(); }, 5000));
    }

    // The edit project: named, for the first chip of the catalogue, with programs.
    void makeProject(int mode, const std::vector<std::pair<std::int64_t, Bytes>> &programs)
    {
        // Needs start() first, since gol is null until then.
        Project &project = gol->edit_project;
        ASSERT_TRUE(gol->chip.setNameOfChip(gol->chip.getChipNames().front()));
        ASSERT_TRUE(project.setChip(gol->chip.chip_ctrl));
        ASSERT_TRUE(project.name.setName("Line A"));
        for (const auto &[addr, data] : programs) {
            Program program({.addr = addr, .size = std::int64_t(data.size()), .data = data, .align = 4096});
            program.resetProgramCrc();
            ASSERT_TRUE(project.program.addProgram(program).ok);
        }
        ASSERT_TRUE(project.dld_mode.setMode(mode));
    }

    template <typename W>
    W *child(const char *name) const
    {
        // An unknown name is recorded as a failure and gives null, so helpers that use the result
        // directly need a name that exists.
        W *widget = window->findChild<W *>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    QString settingsPath() const { return dir.filePath(QStringLiteral("tool.temp")); }
    ProjectControl &tree() const { return dynamic_cast<ProjectControl &>(window->pjCtrl()); }
    // A tree row's dialog, opened through its context menu entry.
    QWidget *treeDialog(ProjectControl::Row row, const char *entry)
    {
        // The click comes first, because the entry is then looked up in the context menu.
        tree().rightClicked(tree().row(row, 0));
        QAction *action = tree().contextMenu()->findChild<QAction *>(QLatin1String(entry));
        EXPECT_NE(action, nullptr) << entry;
        if (!action)
            return nullptr;
        action->trigger();
        tree().contextMenu()->hide();
        return tree().openDialog();
    }
    QPushButton *button(const char *name) const { return child<QPushButton>(name); }
    void click(const char *name) const { QTest::mouseClick(button(name), Qt::LeftButton); }
    QStringList logLines() const
    {
        // Blank lines are dropped: "a\n\nb" gives two entries, while logText() keeps the text
        // whole.
        return child<QPlainTextEdit>("logPEdit")->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    QString logText() const { return child<QPlainTextEdit>("logPEdit")->toPlainText(); }
    bool waitForLog(const QString &part, int timeout_ms = 5000) const
    {
        return QTest::qWaitFor([&] { return logText().contains(part); }, timeout_ms);
    }
    QString resultText() const { return child<QLabel>("runRetLabel")->text(); }
    int progress() const { return child<QProgressBar>("progressBar")->value(); }
    // Waits until no worker is busy and what they posted has been shown.
    bool settle(int timeout_ms = 5000) const
    {
        // The answer is fixed before the last events are processed: false means the window was
        // still busy at the timeout.
        const bool idle = QTest::qWaitFor([&] { return !window->isBusy(); }, timeout_ms);
        QCoreApplication::processEvents();
        return idle;
    }
    sim::SimState state() const { return prog->snapshot(); }
    QString text(const char *key) const { return gol->language.getStr(QString::fromLatin1(key)); }

    QTemporaryDir dir;
    QString previous_dir;
    ToolSettings tool_settings{ToolSettings::minimumCost()};
    // Members are destroyed in reverse order of declaration, so main still goes before gol and gol
    // before prog.
    std::unique_ptr<sim::SimProgrammer> prog;
    std::unique_ptr<Gol> gol;
    std::unique_ptr<MainDlg> main;
    // Valid only while main exists. Resetting main does not clear it, which is why TearDown()
    // tests main instead.
    ChipDownloadDlg *window = nullptr;
    double clock_s = 100.0;
};
