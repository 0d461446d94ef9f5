/*
 * Builds small zip archives with chosen members, unpacks each with unzipAppFile and compares both
 * the returned result and the files on disk with what is expected. The fixture gives each test its
 * own temporary directory, in which package.zip lies beside an existing target folder, so a member
 * that leaves the target shows up next to it. An archive has to be written before the call that
 * unpacks it, and the tests that reuse the path overwrite the earlier archive. The refusal tests
 * look at the whole tree as well as the error, because a refused package must leave nothing
 * behind.
 */
#include "update/app_package.h"
#include "update/package_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

const QString PROGRAM = QStringLiteral("vkr38xx-dld");

class Unzip : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal assertion in SetUp keeps the test body from running, so no test works with paths
        // of a directory that could not be made.
        ASSERT_TRUE(work.isValid());
        ASSERT_TRUE(QDir().mkpath(target()));
    }
    QString zip() const { return work.filePath("package.zip"); }
    QString target() const { return work.filePath("target"); }

    QTemporaryDir work;
};

TEST_F(Unzip, ProgramFolderPackage)
{
    ASSERT_TRUE(writeZip(zip(), {{"tool-0.0.9/", {}, FOLDER},
                                 {"tool-0.0.9/vkr38xx-dld", "#!/bin/sh\n", EXECUTABLE},
                                 {"tool-0.0.9/lib/libQt6Core.so.6", "lib", 0100644},
                                 {"tool-0.0.9/readme.txt", "new text", 0100600}}));
    // Files of the same name are replaced, other files stay.
    ASSERT_TRUE(QDir().mkpath(target() + "/tool-0.0.9"));
    // Old and new text are both 8 bytes long, so only a comparison of the content shows that the
    // file was replaced.
    QFile old(target() + "/tool-0.0.9/readme.txt");
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old text");
    // Closing flushes the buffered text to disk before the package is unpacked over it.
    old.close();
    QFile own(target() + "/tool-0.0.9/settings.temp");
    ASSERT_TRUE(own.open(QIODevice::WriteOnly));
    own.close();

    const UnzipResult result = unzipAppFile(zip(), target(), PROGRAM);
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.executable, QDir::cleanPath(target() + "/tool-0.0.9/vkr38xx-dld"));
    EXPECT_EQ(treeOf(target()), QStringList({"tool-0.0.9/", "tool-0.0.9/lib/", "tool-0.0.9/lib/libQt6Core.so.6",
                                             "tool-0.0.9/readme.txt", "tool-0.0.9/settings.temp",
                                             "tool-0.0.9/vkr38xx-dld"}));
    EXPECT_EQ(readAll(target() + "/tool-0.0.9/readme.txt"), "new text");
    // The run permission has to come from each member's own mode: the program is packed with
    // EXECUTABLE, the readme with 0600.
    EXPECT_TRUE(QFileInfo(result.executable).isExecutable());
    EXPECT_FALSE(QFileInfo(target() + "/tool-0.0.9/readme.txt").isExecutable());
}

TEST_F(Unzip, ExecutableRule)
{
    // Rows that leave out the last field expect no_executable, the default of error. The empty
    // archive names its own error because it fails earlier, as a file that is no zip.
    const struct {
        const char *name;
        std::vector<ZipMember> members;
        const char *executable;  // relative to the target; empty: refused
        UpdateError error = UpdateError::no_executable;
    } cases[] = {
        {"top level", {{"vkr38xx-dld", "x", EXECUTABLE}}, "vkr38xx-dld"},
        {"later one wins", {{"vkr38xx-dld", "a", EXECUTABLE}, {"b/vkr38xx-dld", "b", EXECUTABLE}}, "b/vkr38xx-dld"},
        {"two folders deep", {{"a/b/vkr38xx-dld", "x", EXECUTABLE}}, ""},
        {"no run bit", {{"a/vkr38xx-dld", "x", 0100644}}, ""},
        {"other name", {{"a/vkr38xx-cli", "x", EXECUTABLE}}, ""},
        {"folder of that name", {{"vkr38xx-dld/", {}, FOLDER}}, ""},
        // libzip writes no file for an archive without members.
        {"empty archive", {}, "", UpdateError::not_zip},
    };
    int n = 0;
    for (const auto &c : cases) {
        // A folder per case keeps the results apart: the second case unpacks into target/1 and
        // expects target/1/b/vkr38xx-dld. The test does not create these folders, so unpacking has
        // to.
        const QString case_target = target() + QString("/%1").arg(n++);
        ASSERT_TRUE(writeZip(zip(), c.members)) << c.name;
        const UnzipResult result = unzipAppFile(zip(), case_target, PROGRAM);
        // The first character decides: an empty string starts with the terminating 0 and so stands
        // for a refusal.
        EXPECT_EQ(result.ok, *c.executable != 0) << c.name;
        if (*c.executable) {
            EXPECT_EQ(result.executable, QDir::cleanPath(case_target + "/" + c.executable)) << c.name;
        } else {
            EXPECT_EQ(result.problem.error, c.error) << c.name;
            EXPECT_EQ(treeOf(case_target), QStringList()) << c.name;
        }
    }
}

TEST_F(Unzip, MembersThatWouldEscapeRefuseTheWholePackage)
{
    // A valid program goes first in each archive, so unpacking member by member until the bad one
    // turns up would leave it in the target and fail the tree checks.
    const ZipMember exe{"tool/vkr38xx-dld", "x", EXECUTABLE};
    // In the pipe's mode 010644, the octal 010000 is the POSIX file type of a FIFO and 0644 its
    // permissions. The last row uses the program's own path as a folder, which clashes with the
    // first member.
    const struct {
        const char *name;
        ZipMember bad;
    } cases[] = {
        {"dot-dot", {"../escaped", "x"}},
        {"dot-dot inside", {"tool/../../escaped", "x"}},
        {"absolute", {"/tmp/escaped", "x"}},
        {"drive letter", {"c:/escaped", "x"}},
        {"backslashes", {"tool\\..\\..\\escaped", "x"}},
        {"symbolic link", {"tool/link", "/etc/passwd", SYMLINK}},
        {"pipe", {"tool/fifo", {}, 010644}},
        {"a file where another member needs a folder", {"tool/vkr38xx-dld/x", "x"}},
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(writeZip(zip(), {exe, c.bad})) << c.name;
        const UnzipResult result = unzipAppFile(zip(), target(), PROGRAM);
        EXPECT_FALSE(result.ok) << c.name;
        EXPECT_EQ(result.problem.error, UpdateError::unsafe_member) << c.name;
        EXPECT_EQ(result.executable, QString()) << c.name;
        EXPECT_EQ(treeOf(target()), QStringList()) << c.name;
        // The target's parent is listed too, since "../escaped" would land there, beside
        // package.zip, and not in the target.
        EXPECT_EQ(treeOf(work.path()), QStringList({"package.zip", "target/"})) << c.name;
    }
}

// Rewrites the uncompressed size of the first member in its local and
// central headers alike, so only the data tells.
void setDeclaredSize(const QString &path, quint32 size)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    // Central headers follow the member data, and the first of them describes the first member.
    // The length 4 is given so that exactly the signature bytes are searched for.
    const int central = int(bytes.indexOf(QByteArray("PK\x01\x02", 4)));
    ASSERT_TRUE(bytes.startsWith(QByteArray("PK\x03\x04", 4)) && central > 0);
    // The uncompressed size is 22 bytes into a local header and 24 into a central one, stored low
    // byte first: 40 becomes 28 00 00 00 in hex.
    for (const int at : {22, central + 24})
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = static_cast<char>((size >> (8 * i)) & 0xff);
    // Reading moved the position to the end. The length is unchanged, so writing from the start
    // replaces the whole file.
    file.seek(0);
    file.write(bytes);
}

TEST_F(Unzip, DamagedArchivesExtractNothing)
{
    // The data is really 20 bytes long, so 3 declares too little and 40 too much. Either way the
    // intact program behind it must not be unpacked.
    for (const quint32 size : {3u, 40u}) {
        ASSERT_TRUE(writeZip(zip(), {{"tool/data.bin", QByteArray(20, 'd')}, {"tool/vkr38xx-dld", "x", EXECUTABLE}}));
        setDeclaredSize(zip(), size);
        EXPECT_EQ(unzipAppFile(zip(), target(), PROGRAM).problem.error, UpdateError::not_zip) << size;
        EXPECT_EQ(treeOf(target()), QStringList()) << size;
    }
    // Opening for writing empties the archive of the last round. The new content still begins with
    // "PK", so looking at two bytes would not be enough to refuse it.
    QFile not_zip(zip());
    ASSERT_TRUE(not_zip.open(QIODevice::WriteOnly));
    not_zip.write("PK but not a zip");
    not_zip.close();
    EXPECT_EQ(unzipAppFile(zip(), target(), PROGRAM).problem.error, UpdateError::not_zip);
    EXPECT_EQ(unzipAppFile(work.filePath("missing.zip"), target(), PROGRAM).problem.error, UpdateError::not_zip);
}

void writeFile(const QString &path, const QByteArray &content)
{
    // QFile creates the file but not its folders, so these are made first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// What a tree holds: every entry, and each file's content.
QStringList snapshot(const QString &folder)
{
    // A file gives "tool/vkr38xx-dld = old program", a link gives its name and " -> " with its
    // target, a folder just its name. Links are tested first because isFile() follows them.
    QStringList seen;
    for (const QString &entry : treeOf(folder)) {
        const QFileInfo info(folder + "/" + entry);
        seen << entry + (info.isSymLink() ? " -> " + info.symLinkTarget()
                                          : info.isFile() ? " = " + QString::fromUtf8(readAll(info.filePath())) : "");
    }
    return seen;
}

TEST_F(Unzip, ConflictsRefuseBeforeTheTargetChanges)
{
    // The old program folder; the package replaces its executable first, in
    // archive order, and meets the conflict later.
    const QString outside = work.filePath("outside");
    ASSERT_TRUE(QDir().mkpath(outside));
    // The link is relative to the folder it stands in: from target/tool, "../../outside" leads to
    // the outside folder beside the target. detail is the path of the conflict relative to the
    // target.
    const struct {
        const char *name;
        std::function<void()> prepare;
        ZipMember member;
        UpdateError error;
        const char *detail;
    } cases[] = {
        {"a link to a folder outside",
         [&] { ASSERT_TRUE(QFile::link("../../outside", target() + "/tool/lib")); },
         {"tool/lib/planted.txt", "planted"}, UpdateError::link_in_target, "tool/lib"},
        {"a file where a folder goes", [&] { writeFile(target() + "/tool/lib", "old lib"); },
         {"tool/lib/libQt6Core.so.6", "lib"}, UpdateError::conflict, "tool/lib"},
        {"a folder where a file goes", [&] { QDir().mkpath(target() + "/tool/readme.txt/notes"); },
         {"tool/readme.txt", "new"}, UpdateError::conflict, "tool/readme.txt"},
    };
    for (const auto &c : cases) {
        // Each case starts from a fresh target that holds just the old program. prepare comes
        // after that, or its obstacle would be deleted again.
        QDir(target()).removeRecursively();
        writeFile(target() + "/tool/vkr38xx-dld", "old program");
        c.prepare();
        ASSERT_TRUE(writeZip(zip(), {{"tool/vkr38xx-dld", "new program", EXECUTABLE}, {"tool/new.txt", "new"}, c.member}));
        // Taken after the zip is written, so package.zip is part of both snapshots. As contents
        // are compared too, a replaced "old program" would show although the names stay the same.
        const QStringList with_zip = snapshot(work.path());

        const UnzipResult result = unzipAppFile(zip(), target(), PROGRAM);
        EXPECT_FALSE(result.ok) << c.name;
        EXPECT_EQ(result.problem.error, c.error) << c.name;
        EXPECT_EQ(result.problem.detail, c.detail) << c.name;
        EXPECT_EQ(snapshot(work.path()), with_zip) << c.name;
        EXPECT_EQ(treeOf(outside), QStringList()) << c.name;
    }
}

TEST_F(Unzip, ALinkWhereAFileGoesIsReplacedNotWrittenThrough)
{
    // The link leads to a file, not to a folder as in the conflict test, and this must not refuse
    // the package. The link itself gives way to a regular file, and kept.txt behind it keeps its
    // content.
    writeFile(work.filePath("outside/kept.txt"), "kept");
    ASSERT_TRUE(QDir().mkpath(target() + "/tool"));
    ASSERT_TRUE(QFile::link("../../outside/kept.txt", target() + "/tool/readme.txt"));
    ASSERT_TRUE(writeZip(zip(), {{"tool/vkr38xx-dld", "x", EXECUTABLE}, {"tool/readme.txt", "new"}}));
    ASSERT_TRUE(unzipAppFile(zip(), target(), PROGRAM).ok);
    EXPECT_FALSE(QFileInfo(target() + "/tool/readme.txt").isSymLink());
    EXPECT_EQ(readAll(target() + "/tool/readme.txt"), "new");
    EXPECT_EQ(readAll(work.filePath("outside/kept.txt")), "kept");
}

TEST_F(Unzip, DefaultTargetIsTheArchivesFolder)
{
    ASSERT_TRUE(writeZip(zip(), {{"vkr38xx-dld", "x", EXECUTABLE}}));
    // A null target selects the folder that holds the archive, so a top-level member ends up right
    // beside package.zip.
    const UnzipResult result = unzipAppFile(zip(), QString(), PROGRAM);
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.executable, QDir::cleanPath(work.filePath("vkr38xx-dld")));
}

}  // namespace
