/*
 * Exercises the path helpers of Function against a real folder. The fixture makes a temporary
 * folder the working directory, because relative and absolute paths are resolved against it, and
 * puts the old one back afterwards. The file name cases create their own files and ask for a name
 * that is still free.
 */
#include "fun/function.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Creates an empty file. A failed ASSERT leaves only this function, so the calling test records
// the failure and carries on.
void touch(const QString &path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
}

// Runs with the working directory switched to a fresh temporary folder.
class InTempDir : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        old = QDir::currentPath();
        // The temporary path may run through a symbolic link, while the working directory can be
        // reported with links resolved. Using the canonical form keeps the expected strings
        // comparable.
        root = QDir(dir.path()).canonicalPath();
        ASSERT_TRUE(QDir::setCurrent(root));
    }
    // Runs before dir is destroyed, so the process has left the folder by the time it is removed.
    void TearDown() override { QDir::setCurrent(old); }

    QTemporaryDir dir;
    QString old;
    QString root;
};

TEST_F(InTempDir, RelAndAbsPaths)
{
    EXPECT_EQ(Function::getRelPath(root + "/prog/app.hex"), "prog/app.hex");
    EXPECT_EQ(Function::getRelPath("prog/../app.hex"), "app.hex");
    EXPECT_EQ(Function::getRelPath(QFileInfo(root).path() + "/other.bin"),
              "../other.bin");
    EXPECT_EQ(Function::getRelPath(""), "");

    EXPECT_EQ(Function::getAbsPath("prog/app.hex"), root + "/prog/app.hex");
    EXPECT_EQ(Function::getAbsPath("./a/../b.bin"), root + "/b.bin");
    EXPECT_EQ(Function::getAbsPath("/x/y"), "/x/y");
    EXPECT_EQ(Function::getAbsPath(""), "");
}

TEST_F(InTempDir, UniqueFileName)
{
    // The lowest free number wins, even if a higher one is taken: with read.bin and read_2.bin
    // present the answer is read_1.bin. The number goes before the last dot, except that a leading
    // dot does not start an extension.
    const struct {
        const char *name;
        std::vector<const char *> existing;
        const char *want;
    } cases[] = {
        {"read.bin", {}, "read.bin"},
        {"read.bin", {"read.bin"}, "read_1.bin"},
        {"read.bin", {"read.bin", "read_1.bin"}, "read_2.bin"},
        {"read.bin", {"read.bin", "read_2.bin"}, "read_1.bin"},
        {"dump", {"dump"}, "dump_1"},
        {"a.tar.gz", {"a.tar.gz"}, "a.tar_1.gz"},
        {".hidden", {".hidden"}, ".hidden_1"},
    };
    int n = 0;
    for (const auto &c : cases) {
        // A folder per case keeps files made for one row from occupying names in the next.
        const QString folder = root + QString("/case%1").arg(n++);
        ASSERT_TRUE(QDir().mkpath(folder));
        for (const char *name : c.existing)
            touch(folder + "/" + name);
        EXPECT_EQ(Function::getFileName(folder, c.name), c.want) << c.name;
    }
}

} // namespace
