#include "dld_window.h"

#include "project/download_mode.h"
#include "vkr386x/chip_type.h"

namespace {

constexpr std::uint32_t MAC_AT = 0x100;
const Bytes FIRST_MAC{0xA0, 0x01, 0x02, 0x03, 0x04, 0xFE};
const Bytes SECOND_MAC{0xA0, 0x01, 0x02, 0x03, 0x04, 0xFF};
const QString PROJECT_FILE = QStringLiteral("line.ini");

// A chip-only project whose only option is a MAC in INFO that advances by one.
nlohmann::ordered_json macProject()
{
    return {{"name", "Line A"},
            {"mode", DLD_CHIP},
            {"mac",
             {{"select", true}, {"enable", true}, {"area", 1}, {"addr", MAC_AT}, {"len", 6},
              {"data", FIRST_MAC}, {"add", true}, {"sidx", 3}, {"eidx", 5}, {"step", 1}}}};
}

class MacAcrossRestarts : public DldWindowTest {
protected:
    // Starts the tool on the MAC project: as the edit project, or loaded from a project file.
    void startOn(bool file_project)
    {
        if (!file_project) {
            ASSERT_NO_FATAL_FAILURE(start({{"cfg_mode", 0}, {"project", macProject()}}));
            return;
        }
        ChipType chips;
        ASSERT_TRUE(chips.load(vkr386x_types()));
        ASSERT_TRUE(chips.setNameOfChip(chips.getChipNames().front()));
        Project project;
        ASSERT_TRUE(project.setProjectDictForChip(macProject(), chips.chip_ctrl));
        ASSERT_TRUE(project.saveToConfigFile(dir.filePath(PROJECT_FILE)));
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

    void setProjectFileWritable(bool writable) const
    {
        QFileDevice::Permissions permissions = QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
        if (writable)
            permissions |= QFileDevice::WriteOwner;
        ASSERT_TRUE(QFile::setPermissions(dir.filePath(PROJECT_FILE), permissions));
    }

    const QString success = QStringLiteral("<font color=#00c800>Success!</font>");
    const QString failure = QStringLiteral("<font color=#c80000>Failure!</font>");
};

class MacInMode : public MacAcrossRestarts, public ::testing::WithParamInterface<bool> {};

TEST_P(MacInMode, TwoChipsAcrossARestartGetTwoMacs)
{
    const bool file_project = GetParam();
    ASSERT_NO_FATAL_FAILURE(startOn(file_project));
    EXPECT_EQ(run(), success) << logText().toStdString();
    EXPECT_EQ(chipMac(), FIRST_MAC);
    EXPECT_EQ(gol->cur_project->mac.getData(), SECOND_MAC);

    nextChip();
    ASSERT_NO_FATAL_FAILURE(restart());
    ASSERT_EQ(gol->cur_project, file_project ? &gol->cfg_project : &gol->edit_project);
    EXPECT_EQ(run(), success) << logText().toStdString();
    EXPECT_EQ(chipMac(), SECOND_MAC);
    if (file_project) {
        EXPECT_EQ(macInProjectFile(), (Bytes{0xA0, 0x01, 0x02, 0x03, 0x05, 0x00}));
    }
}

INSTANTIATE_TEST_SUITE_P(EditAndFileProject, MacInMode, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? std::string("FileProject") : std::string("EditProject");
                         });

TEST_F(MacAcrossRestarts, ReadOnlyProjectFileFailsTheRunAndNoMacIsRepeated)
{
    ASSERT_NO_FATAL_FAILURE(startOn(true));
    EXPECT_EQ(run(), success) << logText().toStdString();
    EXPECT_EQ(chipMac(), FIRST_MAC);

    nextChip();
    ASSERT_NO_FATAL_FAILURE(setProjectFileWritable(false));
    EXPECT_EQ(run(), failure);
    EXPECT_TRUE(logText().contains(QStringLiteral("The next MAC could not be saved"))) << logText().toStdString();
    EXPECT_TRUE(logText().contains(QStringLiteral("is read-only"))) << logText().toStdString();
    EXPECT_FALSE(logText().contains(text("dld_mac_tran")));
    EXPECT_EQ(chipMac(), Bytes(FIRST_MAC.size(), 0xFF));
    EXPECT_EQ(macInProjectFile(), SECOND_MAC);

    ASSERT_NO_FATAL_FAILURE(setProjectFileWritable(true));
    ASSERT_NO_FATAL_FAILURE(restart());
    EXPECT_EQ(run(), success) << logText().toStdString();
    EXPECT_EQ(chipMac(), SECOND_MAC) << logText().toStdString();
}

} // namespace
