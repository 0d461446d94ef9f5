// The window shares the download's identity rules: a run stopped while only
// the programmer's store was written leaves the MAC where it was, in the
// project file and in the window, and the next chip gets that MAC.
#include "mac_window.h"

namespace {

class MacGivenBack : public MacWindowTest {};

TEST_F(MacGivenBack, RunStoppedWhileOnlyTheStoreWasWrittenLeavesTheMacWhereItWas)
{
    // About a second and a half of store data at this pace.
    options.report_delay_ms = 1;
    const Bytes program = pattern(0x10000, 5);
    QFile file(dir.filePath(QStringLiteral("app.bin")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char *>(program.data()), qint64(program.size()));
    file.close();
    nlohmann::ordered_json project = macProject();
    project["mode"] = DLD_KST_CHIP;
    project["program"] = {{"er_full", false}, {"file", nlohmann::ordered_json::array({{0, "app.bin"}})}};
    ASSERT_NO_FATAL_FAILURE(startOn(true, project));

    click("runCtrlBt");
    ASSERT_TRUE(waitForLog(text("dld_pj_tkst"))) << logText().toStdString();
    // A press after two seconds stops the run at its next packet.
    clock_s += 2.1;
    click("runCtrlBt");
    ASSERT_TRUE(window->runCtrl().isStop());
    ASSERT_TRUE(settle(10000));
    EXPECT_EQ(window->runCtrl().verdict().result, ProductionRecord::Result::Stopped);
    EXPECT_EQ(window->runCtrl().verdict().identity, ProductionRecord::Identity::GivenBack);
    EXPECT_FALSE(logText().contains(text("st_dld_tchip"))) << logText().toStdString();
    EXPECT_EQ(gol->cur_project->mac.getData(), FIRST_MAC);
    EXPECT_EQ(macInProjectFile(), FIRST_MAC);
    EXPECT_EQ(chipMac(), Bytes(FIRST_MAC.size(), 0xFF));

    prog->setReportDelay(0);
    EXPECT_EQ(run(), success) << logText().toStdString();
    EXPECT_EQ(chipMac(), FIRST_MAC);
    EXPECT_EQ(macInProjectFile(), SECOND_MAC);
}

}  // namespace
