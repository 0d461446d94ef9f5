#include "res/res_control.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using Slash = ResControl::Slash;

void touch(const QString &path)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
}

TEST(ResControl, KeyTables)
{
    EXPECT_EQ(ResControl::res_icon_name().size(), 30u);
    EXPECT_EQ(ResControl::getIconName("sector"), "erase_sector.ico");
    EXPECT_EQ(ResControl::getIconName("d_kst_chip"), "dld_kst_chip.ico");
    EXPECT_FALSE(ResControl::getIconName("nothing"));
    EXPECT_EQ(ResControl::getFileName("kst_full_app"), "Kestrel2.1_bootloader_app.bin");
    EXPECT_EQ(ResControl::getFileName("cn_doc"), QString::fromUtf8("vkr38xx 烧录工具用户指南.pdf"));
    EXPECT_FALSE(ResControl::getFileName("help"));
}

TEST(ResControl, RelativePaths)
{
    const struct {
        QString got;
        QString want;
    } cases[] = {
        {ResControl::getImagePath(), "res/image"},
        {ResControl::getFilePath(Slash::back), "res\\file"},
        {ResControl::getIconPath("help"), "res/image/help_file.ico"},
        {ResControl::getIconPath("help", Slash::back), "res\\image\\help_file.ico"},
        {ResControl::getIconPath("nothing"), ""},
        {ResControl::getFile("en_doc"), "res/file/vkr38xx download tool user's guide.pdf"},
        {ResControl::getFile("kst_full_app", Slash::back), "res\\file\\Kestrel2.1_bootloader_app.bin"},
        {ResControl::getFile("logo"), ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.got, c.want);
}

class ResTree : public ::testing::Test {
protected:
    QString program() const { return QDir(dir.path()).filePath("bin"); }
    QString source() const { return QDir(dir.path()).filePath("src/res"); }
    QString native(const QString &path) const { return QDir::toNativeSeparators(path); }

    QTemporaryDir dir;
};

TEST_F(ResTree, RealPathJoinsProgramFolder)
{
    const ResControl res(program(), {});
    const struct {
        const char *path;
        QString want;
    } cases[] = {
        {"res\\file\\a.bin", program() + "/res/file/a.bin"},
        {".\\res\\image\\b.ico", program() + "/res/image/b.ico"},
        {"\\notes.txt", program() + "/notes.txt"},
        {"res/file/a.bin", program() + "/res/file/a.bin"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(res.getRealPath(c.path), native(c.want)) << c.path;
}

TEST_F(ResTree, FallsBackToSourceResources)
{
    touch(source() + "/file/Kestrel2.1_bootloader_app.bin");
    touch(source() + "/image/logo.ico");
    touch(program() + "/res/image/logo.ico");
    const ResControl res(program(), {source()});

    EXPECT_EQ(res.getFileRealPath("kst_full_app"), native(source() + "/file/Kestrel2.1_bootloader_app.bin"));
    EXPECT_EQ(res.getIconRealPath("logo"), native(program() + "/res/image/logo.ico")); // beside wins
    // Found nowhere: the place beside the program is named.
    EXPECT_EQ(res.getFileRealPath("en_doc"),
              native(program() + "/res/file/vkr38xx download tool user's guide.pdf"));
    EXPECT_EQ(res.getFileRealPath("nothing"), "");
    EXPECT_EQ(res.getIconRealPath("nothing"), "");
}

TEST_F(ResTree, FindFilePrefersWorkingDirectory)
{
    touch(source() + "/file/Kestrel2.1_bootloader_app.bin");
    const ResControl res(program(), {source()});
    const QString old = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));

    EXPECT_EQ(res.findFile("kst_full_app"), native(source() + "/file/Kestrel2.1_bootloader_app.bin"));
    EXPECT_EQ(res.findFile("en_doc"), "");
    EXPECT_EQ(res.findFile("nothing"), "");
    touch(dir.path() + "/res/file/Kestrel2.1_bootloader_app.bin");
    EXPECT_EQ(res.findFile("kst_full_app"), "res/file/Kestrel2.1_bootloader_app.bin");

    QDir::setCurrent(old);
}

TEST_F(ResTree, InstalledRootComesBeforeSourceTree)
{
    const QString installed = dir.path() + "/share/vkr38xx-dld/res";
    touch(installed + "/image/logo.ico");
    touch(source() + "/image/logo.ico");
    touch(source() + "/file/Kestrel2.1_bootloader_app.bin");
    const ResControl res(program(), {installed, source()});

    EXPECT_EQ(res.getIconRealPath("logo"), native(installed + "/image/logo.ico"));
    EXPECT_EQ(res.getFileRealPath("kst_full_app"), native(source() + "/file/Kestrel2.1_bootloader_app.bin"));
}

TEST(ResControl, FallbackRootsOfInstalledAndBuildTrees)
{
    const QString source = QDir::cleanPath(VKR_SOURCE_RES_DIR);
    const struct {
        const char *program_dir;
        const char *build_dir;
        QStringList want;
    } cases[] = {
        {"/usr/bin", "/home/u/tool/build/release", {"/usr/share/vkr38xx-dld/res"}},
        {"/tmp/root/usr/bin/", "/tmp/root/build", {"/tmp/root/usr/share/vkr38xx-dld/res"}},
        {"/home/u/tool/build/release/src/gui", "/home/u/tool/build/release",
         {"/home/u/tool/build/release/src/share/vkr38xx-dld/res", source}},
        {"/home/u/tool/build/release", "/home/u/tool/build/release/", {"/home/u/tool/build/share/vkr38xx-dld/res", source}},
        // A sibling folder whose name merely starts like the build tree is outside it.
        {"/home/u/tool/build/release-copy/bin", "/home/u/tool/build/release",
         {"/home/u/tool/build/release-copy/share/vkr38xx-dld/res"}},
        {"/opt/vkr/bin", "", {"/opt/vkr/share/vkr38xx-dld/res"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ResControl::fallbackRoots(c.program_dir, c.build_dir), c.want) << c.program_dir;
}

} // namespace
