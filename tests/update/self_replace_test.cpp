/*
 * Checks the path and address rules of the update on plain strings, without a download or a
 * process. The install mode decides most results: 1 is a program in a single file, 2 a program
 * with a folder of its own, and 0 a run that is not replaced. An empty string as a result means
 * that there is nothing to remove or no server to ask.
 */
#include "update/self_replace.h"
#include "update/update_address.h"

#include "config/tool_settings.h"

#include <QDir>
#include <gtest/gtest.h>

namespace {

TEST(SelfReplace, OldCopyTarget)
{
    // The rules depend on the home folder of whoever runs the test, so the cases are built from
    // it.
    const QString home = QDir::homePath();
    const struct {
        int mode;
        QString program;
        QString new_executable;
        QString target;
    } cases[] = {
        {1, "/opt/apps/vkr38xx-dld.AppImage", "/opt/apps/v9/vkr38xx-dld.AppImage", "/opt/apps/vkr38xx-dld.AppImage"},
        {2, "/opt/tool-0.0.8/vkr38xx-dld", "/opt/tool-0.0.9/vkr38xx-dld", "/opt/tool-0.0.8"},
        {0, "/opt/tool/vkr38xx-dld", "/opt/tool-0.0.9/vkr38xx-dld", ""},
        // The new copy unpacked over the old one: removing it would take the new one.
        {1, "/opt/apps/vkr38xx-dld.AppImage", "/opt/apps/vkr38xx-dld.AppImage", ""},
        {2, "/opt/tool/vkr38xx-dld", "/opt/tool/vkr38xx-dld", ""},
        {2, "/opt/tool/vkr38xx-dld", "/opt/tool/new/vkr38xx-dld", ""},
        // A name that only begins like the old folder is another folder.
        {2, "/opt/tool/vkr38xx-dld", "/opt/tool-0.0.9/vkr38xx-dld", "/opt/tool"},
        // Folders the user keeps other things in.
        {2, home + "/vkr38xx-dld", "/opt/new/vkr38xx-dld", ""},
        {2, "/vkr38xx-dld", "/opt/new/vkr38xx-dld", ""},
        {2, QDir::cleanPath(home + "/..") + "/vkr38xx-dld", "/opt/new/vkr38xx-dld", ""},
        {1, home + "/vkr38xx-dld.AppImage", home + "/new/vkr38xx-dld.AppImage", home + "/vkr38xx-dld.AppImage"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(oldCopyTarget(c.mode, c.program, c.new_executable), c.target) << c.mode << " " << c.program.toStdString();
}

TEST(SelfReplace, DownloadFolderAndName)
{
    EXPECT_EQ(updateDownloadDir(1, "/opt/apps/vkr38xx-dld.AppImage"), "/opt/apps");
    // In mode 2 the download goes beside the program's folder, so that the new version's folder
    // ends up next to the old one. Mode 1 uses the folder of the file itself.
    EXPECT_EQ(updateDownloadDir(2, "/opt/tool-0.0.8/vkr38xx-dld"), "/opt");
    // Mode 0 ignores the program's path and takes the parent of the working directory.
    EXPECT_EQ(updateDownloadDir(0, "/opt/tool/vkr38xx-dld"), QDir::cleanPath(QDir::currentPath() + "/.."));
    EXPECT_EQ(downloadOnlyName("vkr38xx download tool V0.0.009", 2), "vkr38xx download tool V0.0.009.pack.zip");
    EXPECT_EQ(downloadOnlyName("vkr38xx download tool V0.0.009", 1), "vkr38xx download tool V0.0.009.zip");
    EXPECT_EQ(downloadOnlyName("vkr38xx download tool V0.0.009", 0), "vkr38xx download tool V0.0.009.zip");
}

TEST(SelfReplace, UpdateHostComesFromTheToolSettings)
{
    const QString query = ":8383/software/version.php?api=1&name=VKR386xDldTool&ini=1";
    ToolSettings settings(ToolSettings::minimumCost());
    EXPECT_EQ(updateVersionAddress(settings), QString());
    settings.setValue(UPDATE_HOST_KEY, "update.vkr38xx.invalid");
    // This host counts as no host at all: a setting with this value gives no address, the same as
    // a missing setting.
    EXPECT_EQ(updateVersionAddress(settings), QString());
    settings.setValue(UPDATE_HOST_KEY, "updates.example.test");
    EXPECT_EQ(updateVersionAddress(settings), "http://updates.example.test" + query);
    // A value that is no plain host name, or no string, must give an empty address and not a
    // broken one.
    for (const ToolSettings::Json &odd : {ToolSettings::Json("bad host/x"), ToolSettings::Json(42), ToolSettings::Json("")}) {
        settings.setValue(UPDATE_HOST_KEY, odd);
        EXPECT_EQ(updateVersionAddress(settings), QString()) << odd.dump();
    }
}

}  // namespace
