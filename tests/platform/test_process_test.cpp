// The process fixture of the tests: whatever a started program leaves
// running is gone once the fixture is.
#include "support/test_process.h"

#include <gtest/gtest.h>

#include <QFile>

#include <cerrno>
#include <csignal>

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Waits a little for a process that is being killed to end.
bool endsSoon(pid_t pid)
{
    const int fd = int(syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0)
        return errno == ESRCH;
    pollfd wait{fd, POLLIN, 0};
    const bool ended = poll(&wait, 1, 5000) == 1;
    close(fd);
    return ended;
}

// Gone, or a zombie that only waits for its new parent to reap it.
bool ended(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close >= 0 && text.mid(close + 2, 1) == "Z";
}

TEST(TestProcess, EndsTheProgramAndEverythingItStarted)
{
    pid_t grandchild = 0;
    pid_t child = 0;
    int grandchild_fd = -1;
    {
        TestProcess process;
        process.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("sleep 600 & echo $!; wait")});
        ASSERT_TRUE(process.waitForStarted(5000));
        child = pid_t(process.processId());
        ASSERT_TRUE(process.waitForReadyRead(5000));
        grandchild = pid_t(process.readLine().trimmed().toInt());
        ASSERT_GT(grandchild, 0);
        // The program leads a group of its own, so the test's group is not hit.
        EXPECT_EQ(getpgid(child), child);
        EXPECT_EQ(getpgid(grandchild), child);
        EXPECT_FALSE(ended(grandchild));
        grandchild_fd = int(syscall(SYS_pidfd_open, grandchild, 0));
        ASSERT_GE(grandchild_fd, 0);
    }
    EXPECT_TRUE(ended(child));
    // Readable once the process has ended.
    pollfd wait{grandchild_fd, POLLIN, 0};
    EXPECT_EQ(poll(&wait, 1, 5000), 1);
    close(grandchild_fd);
    EXPECT_TRUE(ended(grandchild));
}

// A program run to its end takes along what it left running, and one that
// does not end in time is ended.
TEST(TestProcess, RunToItsEndLeavesNothingBehind)
{
    const ProcessRun left = runProcess(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("sleep 600 & echo $!")});
    ASSERT_TRUE(left.finished);
    EXPECT_EQ(left.status, 0);
    const pid_t grandchild = pid_t(left.out.trimmed().toInt());
    ASSERT_GT(grandchild, 0);
    EXPECT_TRUE(endsSoon(grandchild));

    ProcessOptions options;
    options.input = "typed\n";
    options.merged = true;
    const ProcessRun echoed = runProcess(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("read line; echo \"$line\" >&2; exit 3")}, options);
    EXPECT_TRUE(echoed.finished);
    EXPECT_EQ(echoed.status, 3);
    EXPECT_EQ(echoed.out, "typed\n");

    options = {};
    options.timeout = std::chrono::milliseconds(200);
    const ProcessRun stuck = runProcess(QStringLiteral("sleep"), {QStringLiteral("600")}, options);
    EXPECT_FALSE(stuck.finished);
    EXPECT_EQ(stuck.status, -1);
}

} // namespace
