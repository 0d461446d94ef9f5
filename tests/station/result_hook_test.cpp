// The line's result command: its input, environment, exit status and first
// lines, and the ways it may misbehave.
#include "station/result_hook.h"

#include <gtest/gtest.h>

namespace {

TEST(ResultHook, ExitStatusAndFirstLinesOfBothOutputs)
{
    const struct {
        const char *command;
        int status;
        QStringList lines;
    } cases[] = {
        {"read line; echo \"got $line\"; echo \"for $VKR_MAC\" >&2", 0, {"got {\"a\":1}", "for 02 38"}},
        {"exit 3", 3, {}},
        {"for i in 1 2 3 4 5 6 7; do echo $i; done; exit 1", 1, {"1", "2", "3", "4", "5"}},
    };
    for (const auto &c : cases) {
        const HookOutcome outcome = runResultHook(QString::fromLatin1(c.command), "{\"a\":1}\n",
                                                  {{QStringLiteral("VKR_MAC"), QStringLiteral("02 38")}}, 10000);
        EXPECT_EQ(outcome.exit_status, c.status) << c.command << ": " << outcome.error.toStdString();
        EXPECT_EQ(outcome.first_lines, c.lines) << c.command;
        EXPECT_EQ(outcome.ok(), c.status == 0);
    }
}

TEST(ResultHook, CommandThatReadsNoInputDoesNotHurtTheStation)
{
    // More than a pipe holds, to a command that has gone: no SIGPIPE here.
    const HookOutcome outcome = runResultHook(QStringLiteral("exec 0<&-; echo done"), QByteArray(1 << 20, 'x'), {}, 10000);
    EXPECT_EQ(outcome.exit_status, 0) << outcome.error.toStdString();
    EXPECT_EQ(outcome.first_lines, QStringList{QStringLiteral("done")});
}

TEST(ResultHook, CommandThatHangsIsEndedAtItsTimeout)
{
    const HookOutcome outcome = runResultHook(QStringLiteral("echo waiting; exec sleep 30"), {}, {}, 300);
    EXPECT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.exit_status, -1);
    EXPECT_TRUE(outcome.error.contains(QStringLiteral("without an exit"))) << outcome.error.toStdString();
    EXPECT_EQ(outcome.first_lines, QStringList{QStringLiteral("waiting")});
}

}  // namespace
