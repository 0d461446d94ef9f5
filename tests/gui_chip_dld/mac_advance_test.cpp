#include "mac_window.h"

#include "project/json_project.h"

#include <QDir>
#include <QFileInfo>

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

TEST_F(MacAcrossRestarts, AReadOnlyProjectFileHasItsNextMacKeptInTheStateFile)
{
    ChipType chips;
    ASSERT_TRUE(chips.load(vkr386x_types()));
    ASSERT_TRUE(chips.setNameOfChip(chips.getChipNames().front()));
    Project loaded;
    ASSERT_TRUE(loaded.setProjectDictForChip(macProject(), chips.chip_ctrl));
    ASSERT_TRUE(loaded.saveToConfigFile(dir.filePath(PROJECT_FILE)));
    ASSERT_NO_FATAL_FAILURE(setProjectFileWritable(false));
    QFile file(dir.filePath(PROJECT_FILE));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray released = file.readAll();
    file.close();
    qputenv("XDG_STATE_HOME", dir.filePath(QStringLiteral("state")).toUtf8());
    const auto noticeOfTheLoad = [&] {
        int notices = 0;
        for (const auto &asked : MessageBox::takeAsked())
            if (asked.informative.contains(QDir::toNativeSeparators(stateFile())))
                ++notices;
        return notices;
    };
    // The load's box may come after the window has started on a busy machine.
    const auto awaitNoticeOfTheLoad = [&] {
        int notices = 0;
        const bool came = QTest::qWaitFor([&] {
            notices += noticeOfTheLoad();
            return notices > 0;
        }, 5000);
        return came ? notices : 0;
    };

    ASSERT_NO_FATAL_FAILURE(start({{"cfg_mode", 1}, {"cfg_file", PROJECT_FILE.toStdString()}}));
    EXPECT_EQ(awaitNoticeOfTheLoad(), 1);
    EXPECT_EQ(run(), success) << logText().toStdString();
    EXPECT_EQ(chipMac(), FIRST_MAC);
    nextChip();
    EXPECT_EQ(run(), success) << logText().toStdString();
    EXPECT_EQ(chipMac(), SECOND_MAC);
    EXPECT_EQ(noticeOfTheLoad(), 0);

    // The released file stays as it was; a restart goes on from the state file.
    nextChip();
    ASSERT_NO_FATAL_FAILURE(restart());
    EXPECT_EQ(awaitNoticeOfTheLoad(), 1);
    EXPECT_EQ(run(), success) << logText().toStdString();
    EXPECT_EQ(chipMac(), THIRD_MAC);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), released);
    EXPECT_TRUE(QFileInfo::exists(stateFile()));
}

TEST_F(MacAcrossRestarts, AProjectFileMadeReadOnlyHandsItsNextMacOnAndNoMacIsRepeated)
{
    ASSERT_NO_FATAL_FAILURE(startOn(true));
    EXPECT_EQ(run(), success) << logText().toStdString();
    EXPECT_EQ(chipMac(), FIRST_MAC);

    nextChip();
    ASSERT_NO_FATAL_FAILURE(setProjectFileWritable(false));
    EXPECT_EQ(run(), success) << logText().toStdString();
    EXPECT_EQ(chipMac(), SECOND_MAC);
    EXPECT_EQ(macInProjectFile(), SECOND_MAC);

    // Writable again, the file takes the kept value over at the next load.
    ASSERT_NO_FATAL_FAILURE(setProjectFileWritable(true));
    nextChip();
    ASSERT_NO_FATAL_FAILURE(restart());
    EXPECT_EQ(macInProjectFile(), THIRD_MAC);
    EXPECT_EQ(run(), success) << logText().toStdString();
    EXPECT_EQ(chipMac(), THIRD_MAC) << logText().toStdString();
}

// Another run on the same project file (a command line, another window)
// took the value this window read: the window sends nothing rather than
// give a second chip that MAC.
TEST_F(MacAcrossRestarts, AValueAnotherRunTookFromTheProjectFileIsNeverSentAgain)
{
    ASSERT_NO_FATAL_FAILURE(startOn(true));
    QString error;
    ASSERT_TRUE(storeMacValue(dir.filePath(PROJECT_FILE), FIRST_MAC, SECOND_MAC, error)) << error.toStdString();

    EXPECT_EQ(run(), failure) << logText().toStdString();
    EXPECT_NE(chipMac(), FIRST_MAC);
    EXPECT_EQ(macInProjectFile(), SECOND_MAC);

    // Loaded again, the window goes on from what the file holds.
    nextChip();
    ASSERT_NO_FATAL_FAILURE(restart());
    EXPECT_EQ(run(), success) << logText().toStdString();
    EXPECT_EQ(chipMac(), SECOND_MAC);
}

} // namespace
