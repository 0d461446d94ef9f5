#pragma once

// The window on a chip-only project with a MAC in INFO that advances by one,
// as the edit project or loaded from a project file, and the runs a line
// makes with it: one chip after the other, the tool ended without its
// closing save and started again.

#include "dld_window.h"

#include "project/download_mode.h"
#include "vkr386x/chip_type.h"

inline constexpr std::uint32_t MAC_AT = 0x100;
inline const Bytes FIRST_MAC{0xA0, 0x01, 0x02, 0x03, 0x04, 0xFE};
inline const Bytes SECOND_MAC{0xA0, 0x01, 0x02, 0x03, 0x04, 0xFF};
inline const Bytes THIRD_MAC{0xA0, 0x01, 0x02, 0x03, 0x05, 0x00};
inline const QString PROJECT_FILE = QStringLiteral("line.ini");

inline nlohmann::ordered_json macProject()
{
    return {{"name", "Line A"},
            {"mode", DLD_CHIP},
            {"mac",
             {{"select", true}, {"enable", true}, {"area", 1}, {"addr", MAC_AT}, {"len", 6},
              {"data", FIRST_MAC}, {"add", true}, {"sidx", 3}, {"eidx", 5}, {"step", 1}}}};
}

class MacWindowTest : public DldWindowTest {
protected:
    // Starts the tool on the project: as the edit project, or loaded from a project file.
    void startOn(bool file_project, const nlohmann::ordered_json &project = macProject())
    {
        // The user's state file, where a project file that cannot be written has its next MAC kept.
        qputenv("XDG_STATE_HOME", dir.filePath(QStringLiteral("state")).toUtf8());
        if (!file_project) {
            ASSERT_NO_FATAL_FAILURE(start({{"cfg_mode", 0}, {"project", project}}));
            return;
        }
        ChipType chips;
        ASSERT_TRUE(chips.load(vkr386x_types()));
        ASSERT_TRUE(chips.setNameOfChip(chips.getChipNames().front()));
        Project loaded;
        ASSERT_TRUE(loaded.setProjectDictForChip(project, chips.chip_ctrl));
        ASSERT_TRUE(loaded.saveToConfigFile(dir.filePath(PROJECT_FILE)));
        ASSERT_NO_FATAL_FAILURE(start({{"cfg_mode", 1}, {"cfg_file", PROJECT_FILE.toStdString()}}));
        ASSERT_EQ(gol->cur_project, &gol->cfg_project);
    }

    // Presses the run button and waits for the verdict.
    QString run()
    {
        click("runCtrlBt");
        EXPECT_TRUE(QTest::qWaitFor([&] { return !window->runCtrl().isBusy() && !resultText().isEmpty(); }, 10000));
        return resultText();
    }

    // A blank chip in the socket.
    void nextChip()
    {
        prog->edit([](sim::SimState &s) { s.chip = sim::ChipModel(s.chip.model()); });
    }

    // Ends the tool without its closing save, as a crash or a power cut
    // would, and starts it again on the same working directory.
    void restart()
    {
        ASSERT_TRUE(settle());
        window = nullptr;
        main.reset();
        gol.reset();
        ASSERT_NO_FATAL_FAILURE(open());
    }

    Bytes chipMac() const { return slice(state().chip.info(), MAC_AT, FIRST_MAC.size()); }

    Bytes macInProjectFile() const
    {
        Project kept;
        EXPECT_TRUE(kept.loadFromConfigFile(dir.filePath(PROJECT_FILE)));
        return kept.mac.getData();
    }

    QString stateFile() const { return dir.filePath(QStringLiteral("state/vkr38xx/next_mac.json")); }

    const QString success = QStringLiteral("<font color=#00c800>Success!</font>");
    const QString failure = QStringLiteral("<font color=#c80000>Failure!</font>");
};
