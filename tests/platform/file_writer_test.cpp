// The one file writer: whole files or nothing, the right mode from the first
// byte, no temporary file left behind.
#include "platform/file_writer.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Each test gets an empty folder of its own and starts under umask 022, so that expected modes do
// not depend on the shell that runs the tests.
class FileWriterTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    // The umask belongs to the whole process. Left changed, it would alter the modes of files made
    // by later tests.
    void TearDown() override { umask(old_umask_); }

    QString path(const QString &name) const { return dir_.filePath(name); }
    // Sets the mode with chmod after writing, since a mode given at creation would be cut by the
    // umask, and 0444 would be in force too early. A failed ASSERT in here leaves only this
    // helper, not the test that called it.
    void put(const QString &name, const QByteArray &bytes, mode_t mode = 0644) const
    {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
        file.close();
        ASSERT_EQ(chmod(QFile::encodeName(path(name)).constData(), mode), 0);
    }
    QByteArray read(const QString &name) const
    {
        QFile file(path(name));
        // The marker keeps an absent file apart from an empty one, which would both read as no
        // bytes.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    mode_t modeOf(const QString &file) const
    {
        struct stat st {};
        // The mask drops the file type bits and keeps permissions with the setuid, setgid and
        // sticky bits. A file that cannot be examined gives 0.
        return stat(QFile::encodeName(file).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
    }
    QStringList entries() const
    {
        // Hidden is needed to see leftover temporary files, whose names begin with a dot, and
        // System to see pipes. The list comes sorted by name, which the exact comparisons in the
        // tests count on.
        return QDir(dir_.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }
    // The temporary file of a writer that is open.
    QString tempOf(const QString &name) const
    {
        // The six question marks match exactly six characters: for "f" the name .f.vkr-AbC123
        // fits, and a longer ending does not.
        const QStringList found =
            QDir(dir_.path()).entryList({QStringLiteral(".%1.vkr-??????").arg(name)}, QDir::Files | QDir::Hidden);
        // Empty for none and also for several, so a non-empty answer means exactly one temporary
        // file.
        return found.size() == 1 ? path(found[0]) : QString();
    }

    QTemporaryDir dir_;
    // umask() sets the new value and returns the previous one, so this line both fixes the mask
    // and remembers what TearDown must put back.
    mode_t old_umask_ = umask(022);
};

// Which mode the file has, by access, old mode and umask.
TEST_F(FileWriterTest, ModeIsFinalFromTheFirstByte)
{
    // A new shared file gets 0666 without the umask bits: 022 leaves 0644, 077 leaves 0600. An
    // existing shared file keeps 0640 even under 077, which would have cut it to 0600. Private
    // gives 0600 even with umask 0 or over an old 0644 file.
    struct Case {
        const char *name;
        FileWriter::Access access;
        mode_t old_mode;  // 0: no old file
        mode_t mask;
        mode_t expected;
    } cases[] = {
        {"new shared file", FileWriter::Access::Shared, 0, 022, 0644},
        {"new shared file, tight umask", FileWriter::Access::Shared, 0, 077, 0600},
        {"shared keeps the old mode", FileWriter::Access::Shared, 0640, 077, 0640},
        {"private, no umask", FileWriter::Access::Private, 0, 0, 0600},
        {"private narrows a readable old file", FileWriter::Access::Private, 0644, 0, 0600},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromLatin1(c.name);
        if (c.old_mode)
            put(name, "old", c.old_mode);
        // Has to be set before open(), which creates the temporary file.
        umask(c.mask);
        FileWriter writer(path(name), c.access);
        ASSERT_TRUE(writer.open()) << writer.errorString().toStdString();
        // Before any byte is in it, the temporary file has the mode it keeps.
        const QString temp = tempOf(name);
        ASSERT_FALSE(temp.isEmpty());
        // Checked before the append: a mode narrowed only at commit would leave private bytes
        // readable by others in the meantime.
        EXPECT_EQ(modeOf(temp), c.expected);
        ASSERT_TRUE(writer.append(QByteArray("new")));
        ASSERT_TRUE(writer.commit()) << writer.errorString().toStdString();
        EXPECT_EQ(modeOf(path(name)), c.expected);
        EXPECT_EQ(read(name), "new");
        EXPECT_FALSE(QFile::exists(temp));
    }
}

TEST_F(FileWriterTest, StreamedChunksBecomeOneFileOnlyAtCommit)
{
    put(QStringLiteral("f"), "old");
    FileWriter writer(path(QStringLiteral("f")));
    ASSERT_TRUE(writer.open());
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(writer.append(QByteArray(1000, char('a' + i % 26))));
    // All 100 chunks are appended by now, yet the name still leads to the old content.
    EXPECT_EQ(read(QStringLiteral("f")), "old");
    ASSERT_TRUE(writer.commit());
    const QByteArray now = read(QStringLiteral("f"));
    ASSERT_EQ(now.size(), 100000);
    // The last chunk has i = 99, and 99 % 26 is 21, so the file must end in 'v'. This shows that
    // the chunks kept their order.
    EXPECT_EQ(now.at(99999), 'a' + 99 % 26);
    EXPECT_EQ(entries(), QStringList{QStringLiteral("f")});
}

TEST_F(FileWriterTest, AbandonedOrDroppedWritersLeaveTheOldFile)
{
    put(QStringLiteral("f"), "old bytes");
    {
        FileWriter writer(path(QStringLiteral("f")));
        ASSERT_TRUE(writer.open());
        ASSERT_TRUE(writer.append(QByteArray("half")));
        // After abandon() a commit must report failure and not put the half-written bytes in
        // place.
        writer.abandon();
        EXPECT_FALSE(writer.commit());
    }
    {
        // Here nothing is called at the end: leaving the block destroys the writer, and that alone
        // must discard its temporary file.
        FileWriter writer(path(QStringLiteral("f")));
        ASSERT_TRUE(writer.open());
        ASSERT_TRUE(writer.append(QByteArray("half")));
    }
    EXPECT_EQ(read(QStringLiteral("f")), "old bytes");
    EXPECT_EQ(entries(), QStringList{QStringLiteral("f")});
}

TEST_F(FileWriterTest, ExclusiveWriterNeverReplacesAFile)
{
    put(QStringLiteral("there"), "old");
    FileWriter early(path(QStringLiteral("there")), FileWriter::Access::Shared, FileWriter::Existing::Refuse);
    EXPECT_FALSE(early.open());
    EXPECT_FALSE(early.errorString().isEmpty());

    // A file made while the writer was open wins too.
    FileWriter late(path(QStringLiteral("late")), FileWriter::Access::Shared, FileWriter::Existing::Refuse);
    ASSERT_TRUE(late.open());
    ASSERT_TRUE(late.append(QByteArray("mine")));
    // The name was free at open(), so a check there is not enough; commit() itself has to refuse
    // when the file has appeared since.
    put(QStringLiteral("late"), "theirs");
    EXPECT_FALSE(late.commit());
    EXPECT_EQ(read(QStringLiteral("there")), "old");
    EXPECT_EQ(read(QStringLiteral("late")), "theirs");

    FileWriter fresh(path(QStringLiteral("fresh")), FileWriter::Access::Shared, FileWriter::Existing::Refuse);
    ASSERT_TRUE(fresh.open() && fresh.append(QByteArray("new")) && fresh.commit());
    EXPECT_EQ(read(QStringLiteral("fresh")), "new");
    // Only there, late and fresh may remain. The refused writers are still in scope, so their
    // temporary files must be gone before their destructors run.
    EXPECT_EQ(entries().size(), 3);
}

// A writer killed before its rename leaves its temporary file; the next write
// removes it, but never that of a writer still at work.
TEST_F(FileWriterTest, TemporaryFilesOfDeadWritersAreRemoved)
{
    put(QStringLiteral(".f.vkr-AbC123"), "left by a killed writer");
    put(QStringLiteral(".f.vkr-too-long-to-be-ours"), "someone's file");
    FileWriter live(path(QStringLiteral("f")));
    // Opening is the step that clears leftovers: the dead writer's file is gone right after it,
    // before anything is written.
    ASSERT_TRUE(live.open());
    const QString live_temp = tempOf(QStringLiteral("f"));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral(".f.vkr-AbC123"))));

    // A second writer for the same target runs from start to end while the first is open. It must
    // leave the first one's temporary file alone, or the commit below would have nothing to
    // rename.
    ASSERT_TRUE(FileWriter::write(path(QStringLiteral("f")), QByteArray("first")));
    EXPECT_TRUE(QFile::exists(live_temp));
    // Both writers succeed, and the later commit decides the content.
    ASSERT_TRUE(live.append(QByteArray("second")) && live.commit()) << live.errorString().toStdString();
    EXPECT_EQ(read(QStringLiteral("f")), "second");
    QStringList expected{QStringLiteral(".f.vkr-too-long-to-be-ours"), QStringLiteral("f")};
    EXPECT_EQ(entries(), expected);
}

// An administrator saving a user's file leaves it the user's.
TEST_F(FileWriterTest, ReplacedFileKeepsItsOwner)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "giving a file to another user needs root";
    put(QStringLiteral("f"), "old", 0600);
    // Any owner other than root serves: a replacement made by root would belong to user 0 unless
    // the writer hands it over.
    ASSERT_EQ(chown(QFile::encodeName(path(QStringLiteral("f"))).constData(), 65534, 65534), 0);
    ASSERT_TRUE(FileWriter::write(path(QStringLiteral("f")), QByteArray("new")));
    struct stat st {};
    ASSERT_EQ(stat(QFile::encodeName(path(QStringLiteral("f"))).constData(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(read(QStringLiteral("f")), "new");
}

// A rename onto the link's own name would replace the link with a plain file and leave "real" with
// its old bytes. Both are checked.
TEST_F(FileWriterTest, WritingThroughALinkChangesTheFileItNames)
{
    put(QStringLiteral("real"), "old");
    ASSERT_TRUE(QFile::link(path(QStringLiteral("real")), path(QStringLiteral("link"))));
    ASSERT_TRUE(FileWriter::write(path(QStringLiteral("link")), QByteArray("new")));
    EXPECT_TRUE(QFileInfo(path(QStringLiteral("link"))).isSymLink());
    EXPECT_EQ(read(QStringLiteral("real")), "new");
}

TEST_F(FileWriterTest, FailuresSayWhy)
{
    QString error;
    EXPECT_FALSE(FileWriter::write(path(QStringLiteral("no/such/folder/f")), QByteArray("x"), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("No such file"))) << error.toStdString();
    ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("sub")));
    EXPECT_FALSE(FileWriter::write(path(QStringLiteral("sub")), QByteArray("x"), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("directory"))) << error.toStdString();
    // The failed writes created neither the missing folders nor a temporary file.
    EXPECT_EQ(entries(), QStringList{QStringLiteral("sub")});

    // A file marked read-only is kept, also where its folder would let it be replaced.
    put(QStringLiteral("kept"), "old", 0444);
    EXPECT_FALSE(FileWriter::write(path(QStringLiteral("kept")), QByteArray("new"), &error));
    EXPECT_EQ(error, QStringLiteral("the file is read-only"));
    EXPECT_EQ(read(QStringLiteral("kept")), "old");
    EXPECT_EQ(entries(), (QStringList{QStringLiteral("kept"), QStringLiteral("sub")}));
}

// A device or pipe named as the output takes the bytes itself.
TEST_F(FileWriterTest, DevicesAndPipesAreWrittenInPlace)
{
    EXPECT_TRUE(FileWriter::write(QStringLiteral("/dev/null"), QByteArray("bytes")));
    struct stat st {};
    ASSERT_EQ(stat("/dev/null", &st), 0);
    // Replacing by rename would have left a regular file under this name.
    EXPECT_TRUE(S_ISCHR(st.st_mode));

    const QByteArray fifo = QFile::encodeName(path(QStringLiteral("fifo")));
    ASSERT_EQ(mkfifo(fifo.constData(), 0600), 0);
    // The reader must exist before the write, because opening a pipe for writing waits for a
    // reader. O_NONBLOCK lets this side open without waiting for a writer in turn.
    const int reader = ::open(fifo.constData(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    ASSERT_TRUE(FileWriter::write(path(QStringLiteral("fifo")), QByteArray("through")));
    // Zero-filled and larger than the 7 bytes expected, so the text is terminated for the string
    // comparison.
    char got[16] = {};
    EXPECT_EQ(::read(reader, got, sizeof got), 7);
    EXPECT_STREQ(got, "through");
    ::close(reader);
    EXPECT_EQ(entries(), QStringList{QStringLiteral("fifo")});
}

TEST_F(FileWriterTest, CopyIsWrittenTheSameWay)
{
    put(QStringLiteral("source"), QByteArray(200000, 'z'));
    put(QStringLiteral("target"), "old", 0640);
    ASSERT_TRUE(FileWriter::copy(path(QStringLiteral("source")), path(QStringLiteral("target"))));
    EXPECT_EQ(read(QStringLiteral("target")), QByteArray(200000, 'z'));
    // The source has mode 0644, so 0640 shows that the mode comes from the file being replaced,
    // not from the one copied.
    EXPECT_EQ(modeOf(path(QStringLiteral("target"))), 0640u);
    QString error;
    // A source that cannot be read must leave the target as it was.
    EXPECT_FALSE(FileWriter::copy(path(QStringLiteral("gone")), path(QStringLiteral("target")), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(read(QStringLiteral("target")), QByteArray(200000, 'z'));
}

} // namespace
