/*
 * Runs the simulated line on a MAC that steps by one and checks that no value reaches two chips,
 * even when the tool ends without its closing save. Each test starts the project, runs one chip,
 * puts in a blank one and runs again, reading the MAC back from the chip's INFO area and from the
 * project. The parameterised test does this for the edit project and for a project file; the other
 * blocks the file's save in between.
 */
#include "mac_window.h"

namespace {

class MacAcrossRestarts : public MacWindowTest {
protected:
    void setProjectFileWritable(bool writable) const
    {
        // Read bits stay set in both cases, so macInProjectFile() can still load the file while
        // writing is barred.
        QFileDevice::Permissions permissions = QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
        if (writable)
            permissions |= QFileDevice::WriteOwner;
        ASSERT_TRUE(QFile::setPermissions(dir.filePath(PROJECT_FILE), permissions));
    }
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
    // The restart has to come back to the same kind of project, or the second run would take its
    // MAC from elsewhere.
    ASSERT_EQ(gol->cur_project, file_project ? &gol->cfg_project : &gol->edit_project);
    EXPECT_EQ(run(), success) << logText().toStdString();
    EXPECT_EQ(chipMac(), SECOND_MAC);
    if (file_project) {
        // Bytes 3 to 5 count as one number, so 04 FF plus one carries to 05 00.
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
    // Still all 0xFF as on a blank chip: the failed save stopped the run before the MAC was
    // written.
    EXPECT_EQ(chipMac(), Bytes(FIRST_MAC.size(), 0xFF));
    EXPECT_EQ(macInProjectFile(), SECOND_MAC);

    ASSERT_NO_FATAL_FAILURE(setProjectFileWritable(true));
    ASSERT_NO_FATAL_FAILURE(restart());
    EXPECT_EQ(run(), success) << logText().toStdString();
    // The refused run used up nothing, so its MAC goes to this chip.
    EXPECT_EQ(chipMac(), SECOND_MAC) << logText().toStdString();
}

} // namespace
