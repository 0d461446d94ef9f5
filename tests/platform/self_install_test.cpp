/*
 * Checks how the tool finds out where it runs from, removes an old copy of itself and starts a new
 * one. The fixture gives each test a temporary tree of empty files, and the removal and start
 * tests run real child processes on that tree. The Windows removal script is only compared as
 * text. The path test changes APPIMAGE and APPDIR for the whole process and has to unset them at
 * its end.
 */
#include "platform/self_install.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class InstallTree : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(root.isValid()); }

    // Creates an empty file with its parent folders and returns the full path. Opening for writing
    // empties a file that already exists.
    QString touch(const QString &rel)
    {
        const QString path = root.filePath(rel);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        return path;
    }

    QTemporaryDir root;
};

TEST_F(InstallTree, RunModes)
{
    const QString folder_program = touch("folder/vkr38xx-dld");
    touch("folder/" + programFolderMarker());
    const QString appimage = touch("apps/vkr38xx-dld.AppImage");
    const QString build_program = touch("build/src/gui/vkr38xx-dld");

    // Mode 2 needs the marker file beside the program, mode 1 needs the program to be the AppImage
    // itself, and everything else gives 0, an empty path included.
    EXPECT_EQ(selfRunMode(folder_program, QString()), 2);
    EXPECT_EQ(selfRunMode(appimage, appimage), 1);
    EXPECT_EQ(selfRunMode(build_program, QString()), 0);
    // Inside the package manager's tree, whatever lies beside it.
    EXPECT_EQ(selfRunMode(QStringLiteral("/usr/bin/vkr38xx-dld"), QString()), 0);
    EXPECT_EQ(selfRunMode(QString(), QString()), 0);
    // A program that is not the AppImage being run is judged by its folder.
    EXPECT_EQ(selfRunMode(folder_program, appimage), 2);
}

TEST(RunningProgram, AnAppImageCountsOnlyWhenTheToolRunsFromItsMount)
{
    QCoreApplication *app = QCoreApplication::instance();
    int argc = 1;
    char name[] = "test_platform";
    char *argv[] = {name, nullptr};
    std::unique_ptr<QCoreApplication> own;
    // The application path needs a QCoreApplication. It keeps using argc and argv, so both are
    // declared before it and outlive it.
    if (!app)
        own = std::make_unique<QCoreApplication>(argc, argv);
    const QString executable = QCoreApplication::applicationFilePath();
    // APPIMAGE is believed only if APPDIR matches the folder of the executable; in the other cases
    // the executable's own path is the answer.
    const QString own_mount = QFileInfo(executable).absolutePath();
    const struct {
        QString appimage;
        QString mount;
        QString program;
    } cases[] = {
        {"", "", executable},
        {"/apps/tool.AppImage", own_mount, "/apps/tool.AppImage"},
        // Inherited from another AppImage that started this process.
        {"/apps/other.AppImage", "/tmp/.mount_other", executable},
        {"/apps/other.AppImage", "", executable},
    };
    for (const auto &c : cases) {
        qputenv("APPIMAGE", c.appimage.toLocal8Bit());
        qputenv("APPDIR", c.mount.toLocal8Bit());
        EXPECT_EQ(selfProgramPath(), c.program) << c.appimage.toStdString() << " " << c.mount.toStdString();
    }
    // The environment is shared by the process, so leftovers would reach later tests.
    qunsetenv("APPIMAGE");
    qunsetenv("APPDIR");
}

TEST(ToolExecutable, NamedLikeTheProgramWithItsRunBit)
{
    EXPECT_TRUE(isToolExecutable("vkr38xx-dld", true, "vkr38xx-dld"));
    EXPECT_FALSE(isToolExecutable("vkr38xx-dld", false, "vkr38xx-dld"));
    EXPECT_FALSE(isToolExecutable("vkr38xx-dld.exe", true, "vkr38xx-dld"));
    EXPECT_FALSE(isToolExecutable("vkr38xx-dld", true, ""));
}

// Runs the real removal command and returns its exit code, or -1 if it did not start or end within
// ten seconds. Program and arguments are passed separately, so a shell never splits the path here.
int runRemoval(const QString &target, bool whole_folder, int tries)
{
    const RemovalCommand command = removalCommand(target, whole_folder, tries, 10);
    QProcess shell;
    shell.start(command.program, command.arguments);
    if (!shell.waitForFinished(10000))
        return -1;
    return shell.exitCode();
}

TEST_F(InstallTree, RemovalTakesTheFileOrTheFolder)
{
    // Quotes, blanks and $() in the name stay part of the one path.
    const QString odd = QStringLiteral("old copy $(touch pwned) 'x'");
    const QString file = touch(odd + "/vkr38xx-dld");
    const QString keep = touch("keep/vkr38xx-dld");

    EXPECT_EQ(runRemoval(file, false, 200), 0);
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_TRUE(QFileInfo::exists(root.filePath(odd)));

    // A nested file makes the folder non-empty, so the removal has to be recursive.
    touch(odd + "/lib/libQt6Core.so.6");
    EXPECT_EQ(runRemoval(root.filePath(odd), true, 200), 0);
    EXPECT_FALSE(QFileInfo::exists(root.filePath(odd)));
    EXPECT_TRUE(QFileInfo::exists(keep));
    EXPECT_FALSE(QFileInfo::exists(root.filePath("pwned")));
    // The child inherits this working directory, so an executed $(touch pwned) would leave its
    // file here.
    EXPECT_FALSE(QFileInfo::exists(QDir::current().filePath("pwned")));
}

TEST_F(InstallTree, RemovalGivesUpAfterItsTries)
{
    // A folder is no file to remove: every try leaves it in place.
    const QString folder = touch("old/vkr38xx-dld");
    // The exit code is 0 even though nothing was removed, so only a look at the path tells whether
    // a removal worked.
    EXPECT_EQ(runRemoval(root.filePath("old"), false, 3), 0);
    EXPECT_TRUE(QFileInfo::exists(folder));
}

TEST(WindowsRemovalScript, KeepsThePathLiteral)
{
    const QString script = windowsRemovalScript("C:/Tools/vkr 100%/old", true, "C:/Tools/tmp.bat");
    // In a batch file a single % starts a variable, so the script has to double it; the slashes
    // become backslashes.
    EXPECT_TRUE(script.contains("set \"target=C:\\Tools\\vkr 100%%\\old\"\r\n"));
    EXPECT_TRUE(script.contains("for /l %%i in (1,1,200) do (\r\n"));
    EXPECT_TRUE(script.contains("rd /s /q \"%target%\"\r\n"));
    EXPECT_TRUE(script.contains("if exist \"%target%\" cscript //nologo t.vbs\r\n"));
    // Deleting the script and exiting share one line, because cmd reads a batch file as it goes
    // and would find no next line after the deletion.
    EXPECT_TRUE(script.endsWith("del t.vbs\r\ndel \"C:\\Tools\\tmp.bat\" & exit\r\n"));
    EXPECT_TRUE(windowsRemovalScript("C:/a.exe", false, "C:/tmp.bat").contains("del /f /q \"%target%\"\r\n"));
}

TEST_F(InstallTree, NewProgramStartsInItsOwnFolder)
{
    // The started script writes its working directory into this pipe, which lets the test wait for
    // it without polling for a file.
    const QString fifo = root.filePath("started");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString program = touch("new version/vkr38xx-dld");
    QFile script(program);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(QStringLiteral("#!/bin/sh\npwd > '%1'\n").arg(fifo).toUtf8());
    // Closing flushes the text, so the script is complete before it is started.
    script.close();
    ASSERT_TRUE(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));

    ASSERT_TRUE(startProgram(program));
    // A blocking open would hang forever if the program never started; this one returns at once
    // and poll sets the limit of ten seconds.
    const int fd = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    pollfd wait{fd, POLLIN, 0};
    ASSERT_EQ(::poll(&wait, 1, 10000), 1);
    char buffer[4096];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    ASSERT_GT(got, 0);
    EXPECT_EQ(QString::fromLocal8Bit(buffer, int(got)).trimmed(), QFileInfo(program).absolutePath());
}

}  // namespace
