// Downloads on several programmers at once, and downloads ended by SIGKILL,
// against kestrel-sim processes on link sockets and a real SQLite file.
#include "cli_runner.h"

#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <csignal>
#include <functional>
#include <set>

namespace {

using Json = nlohmann::ordered_json;

class CliSeveral : public CliFixture {
protected:
    // A chip-only project with a MAC and a program of size bytes.
    QString writeProject(int size = 3000) const
    {
        return writeLineProject({.name = "Bench 3",
                                 .programs = {{QStringLiteral("app.hex"), intelHex(0, pattern(size, 9))}},
                                 .mac = {0xB0, 1, 2, 3, 4, 0x10}});
    }
    // The line's database, made as a line makes it before its first chip.
    QStringList record() const override
    {
        const QStringList args = CliFixture::record();
        if (!QFile::exists(args[1])) {
            EXPECT_EQ(cli(QStringList{QStringLiteral("records"), QStringLiteral("init")} + args).status, 0);
        }
        return args;
    }
    void makePool(const QString &project, const QString &next, const QString &last)
    {
        const CliRun run = cli(QStringList{QStringLiteral("records"), QStringLiteral("pool"), project, QStringLiteral("--next"),
                                           next, QStringLiteral("--last"), last}
                               + record());
        ASSERT_EQ(run.status, 0) << run.err.toStdString();
    }
    // kestrel-sim processes, one programmer each, serials LINE-0, LINE-1, ...
    QStringList startSims(int count, const QStringList &extra = {})
    {
        QStringList links;
        for (int i = 0; i < count; ++i)
            links << QStringLiteral("--link")
                  << startSim(QStringList{QStringLiteral("--serial"), QStringLiteral("LINE-%1").arg(i)} + extra);
        return links;
    }
    static QString linkPath(const QStringList &links, int i) { return QStringLiteral("link:") + links[2 * i + 1]; }
    void unplugMidRun(int signal);
};

TEST_F(CliSeveral, BadDeviceListsAreRefusedBeforeAnythingIsProgrammed)
{
    const QString project = writeProject();
    const QStringList links = startSims(3);
    const QByteArray before = projectBytes();
    const QString first = linkPath(links, 0);
    const struct {
        QStringList args;
        int status;
        QString error;
    } cases[] = {
        {{QStringLiteral("--device"), QStringLiteral("LINE-1"), QStringLiteral("--device"), QStringLiteral("LINE-1")},
         2, QStringLiteral("--device LINE-1 is named twice")},
        {{QStringLiteral("--device"), QStringLiteral("LINE-0"), QStringLiteral("--device"), first},
         2, QStringLiteral("--device LINE-0 and --device %1 are the same programmer %1").arg(first)},
        {{QStringLiteral("--device"), QStringLiteral("LINE-0"), QStringLiteral("--device"), QStringLiteral("LINE-7")},
         3, QStringLiteral("no programmer has the path or serial number \"LINE-7\"")},
        {{QStringLiteral("--device"), QStringLiteral("LINE-0"), QStringLiteral("--all")},
         2, QStringLiteral("--all takes every programmer found")},
    };
    for (const auto &c : cases) {
        const CliRun run = cli(links + QStringList{QStringLiteral("download"), project} + c.args);
        EXPECT_EQ(run.status, c.status) << c.args.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(run.err.contains(c.error)) << run.err.toStdString();
        EXPECT_FALSE(run.out.contains(QStringLiteral("downloading"))) << run.out.toStdString();
        EXPECT_EQ(projectBytes(), before) << c.args.join(QLatin1Char(' ')).toStdString();
    }
    // The other commands work on one programmer.
    const CliRun info = cli(links + QStringList{QStringLiteral("--device"), QStringLiteral("LINE-0"), QStringLiteral("--device"),
                                                QStringLiteral("LINE-1"), QStringLiteral("programmer"), QStringLiteral("info")});
    EXPECT_EQ(info.status, 2);
    EXPECT_TRUE(info.err.contains(QStringLiteral("programmer info works on one programmer"))) << info.err.toStdString();

    // One --device is the single download it always was.
    const CliRun one = cli(links + QStringList{QStringLiteral("download"), project, QStringLiteral("--device"), QStringLiteral("LINE-2")});
    EXPECT_EQ(one.status, 0) << one.err.toStdString();
    EXPECT_FALSE(one.out.contains(QStringLiteral("[link:"))) << one.out.toStdString();
    EXPECT_TRUE(one.out.contains(QStringLiteral("Next MAC: B0 01 02 03 04 11"))) << one.out.toStdString();
}

TEST_F(CliSeveral, NamedProgrammersRunTogetherAndTheOthersAreLeftAlone)
{
    const QString project = writeProject();
    const QStringList links = startSims(3);
    ASSERT_EQ(cli(QStringList{QStringLiteral("records"), QStringLiteral("init")} + record()).status, 0);
    // By serial number and by path, in an order of their own.
    const CliRun run = cli(links + QStringList{QStringLiteral("download"), project, QStringLiteral("--device"),
                                               QStringLiteral("LINE-2"), QStringLiteral("--device"), linkPath(links, 0)}
                           + record());
    ASSERT_EQ(run.status, 0) << run.err.toStdString() << run.out.toStdString();
    const QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const int i : {0, 2}) {
        const QString tag = QStringLiteral("[%1] ").arg(linkPath(links, i));
        // Each step as it starts, its progress by tenths, and the end.
        EXPECT_TRUE(lines.contains(tag + QStringLiteral("4. Download the program to chip"))) << run.out.toStdString();
        EXPECT_TRUE(lines.contains(tag + QStringLiteral("4. Download the program to chip: 100%")));
        EXPECT_TRUE(run.out.contains(tag + QStringLiteral("passed in ")));
    }
    EXPECT_FALSE(run.out.contains(linkPath(links, 1)));

    // The table: a head, then a row per programmer in the order named, then the counts.
    const qsizetype head = lines.indexOf(QRegularExpression(QStringLiteral("programmer +serial +result +MAC +seconds +error")));
    ASSERT_GE(head, 0) << run.out.toStdString();
    ASSERT_EQ(lines.size(), head + 4);
    EXPECT_EQ(lines.last(), QStringLiteral("2 passed, 0 failed, 0 stopped"));
    EXPECT_TRUE(lines[head + 1].contains(QRegularExpression(QStringLiteral("^%1 +LINE-2 +passed +B0 01 02 03 04 10 +\\d+\\.\\d\\d$")
                                                                .arg(QRegularExpression::escape(linkPath(links, 2))))))
        << lines[head + 1].toStdString();
    EXPECT_TRUE(lines[head + 2].contains(QRegularExpression(QStringLiteral("^%1 +LINE-0 +passed +B0 01 02 03 04 11 ")
                                                                .arg(QRegularExpression::escape(linkPath(links, 0))))))
        << lines[head + 2].toStdString();

    const Json records = exported();
    ASSERT_EQ(records.size(), 2u);
    std::set<std::string> programmers;
    for (const Json &r : records)
        programmers.insert(r["programmer_serial"].get<std::string>());
    EXPECT_EQ(programmers, (std::set<std::string>{"LINE-0", "LINE-2"}));
}

// The offline password is asked once and reaches every programmer's store;
// no run waits for input it cannot get.
TEST_F(CliSeveral, OfflinePasswordIsGivenToEveryRun)
{
    writeProject();
    QFile in(path(QStringLiteral("p.json")));
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    Json file = Json::parse(in.readAll().toStdString());
    in.close();
    file["project"]["offline"] = {{"enable", true}, {"times", 5}};
    file["project"]["mode"] = 0;
    writeFile(QStringLiteral("p.json"), QByteArray::fromStdString(file.dump()));
    const QStringList links = startSims(2);

    const CliRun run = cli(links + QStringList{QStringLiteral("download"), path(QStringLiteral("p.json")), QStringLiteral("--all"),
                                               QStringLiteral("--password-file"), QStringLiteral("-")},
                           "s3cr3tPw\n");
    EXPECT_EQ(run.status, 0) << run.err.toStdString() << run.out.toStdString();
    EXPECT_EQ(run.out.count(QStringLiteral("] passed in ")), 2) << run.out.toStdString();
    EXPECT_FALSE((run.out + run.err).contains(QStringLiteral("s3cr3tPw")));
    // Without one, nothing starts.
    const CliRun none = cli(links + QStringList{QStringLiteral("download"), path(QStringLiteral("p.json")), QStringLiteral("--all")});
    EXPECT_EQ(none.status, 2) << none.err.toStdString();
    EXPECT_FALSE(none.out.contains(QStringLiteral("downloading"))) << none.out.toStdString();
}

// A stop signal sent to the command alone reaches every run: each stops at
// its next step, its row says "stopped" with the MAC it was sent, the record
// says so, and the programmers stay usable. Ctrl-C exits 130, SIGTERM and
// SIGHUP 143.
TEST_F(CliSeveral, StopSignalStopsEveryRunAndLeavesTheProgrammersUsable)
{
    const struct {
        int signal;
        int status;
        const char *name;
    } cases[] = {{SIGINT, 130, "Ctrl-C"}, {SIGTERM, 143, "SIGTERM"}, {SIGHUP, 143, "SIGHUP"}};
    const QString project = writeProject(96 * 1024);
    const QStringList links = startSims(2, {QStringLiteral("--time-scale"), QStringLiteral("0.5")});
    for (const auto &c : cases) {
        RunningCli run(dir_.path(), links + QStringList{QStringLiteral("download"), project, QStringLiteral("--all")} + record());
        const QString progress = QStringLiteral("[%1] 4. Download the program to chip: ").arg(linkPath(links, 0));
        ASSERT_TRUE(run.waitForLine([&](const QString &line) {
            return line.startsWith(progress) && line.mid(progress.size()).chopped(1).toInt() >= 10;
        })) << run.lines().join(QLatin1Char('\n')).toStdString();
        ::kill(static_cast<pid_t>(run.process().processId()), c.signal);
        ASSERT_TRUE(run.process().waitForFinished(int(std::chrono::milliseconds(LINE_WAIT).count())));
        run.waitForLine([](const QString &) { return false; });
        const QString out = run.lines().join(QLatin1Char('\n'));
        EXPECT_EQ(run.process().exitStatus(), QProcess::NormalExit) << c.name;
        EXPECT_EQ(run.process().exitCode(), c.status) << out.toStdString();
        for (int i = 0; i < 2; ++i) {
            const QString path = QRegularExpression::escape(linkPath(links, i));
            EXPECT_TRUE(out.contains(QRegularExpression(
                QStringLiteral("\\[%1\\] stopped after [0-9.]+ s: download stopped by %2").arg(path, QLatin1String(c.name)))))
                << out.toStdString();
            EXPECT_TRUE(out.contains(QRegularExpression(
                QStringLiteral("^%1 +LINE-%2 +stopped +B0 01 02 03 04 1[0-9A-F] ").arg(path).arg(i),
                QRegularExpression::MultilineOption)))
                << out.toStdString();
        }
        EXPECT_TRUE(run.lines().endsWith(QStringLiteral("0 passed, 0 failed, 2 stopped"))) << out.toStdString();
    }
    const Json records = exported();
    ASSERT_EQ(records.size(), 6u);
    for (const Json &r : records)
        EXPECT_EQ(r["result"], "stopped") << r.dump();
    for (int i = 0; i < 2; ++i) {
        const CliRun info = cli(links + QStringList{QStringLiteral("--device"), QStringLiteral("LINE-%1").arg(i),
                                                    QStringLiteral("programmer"), QStringLiteral("info")});
        EXPECT_EQ(info.status, 0) << info.err.toStdString();
    }
}

// One MAC given for several chips would be written to each of them; the MAC
// column shows what each chip was sent, with --verify too.
TEST_F(CliSeveral, EachChipsMacIsShownAndNoneIsGivenForAll)
{
    const QString project = writeProject();
    const QStringList links = startSims(2);
    const QByteArray before = projectBytes();
    const CliRun given = cli(links + QStringList{QStringLiteral("--json"), QStringLiteral("download"), project, QStringLiteral("--all"),
                                                 QStringLiteral("--mac-value"), QStringLiteral("B0 01 02 03 09 00")});
    EXPECT_EQ(given.status, 2) << given.err.toStdString();
    ASSERT_EQ(given.objects().size(), 1u) << given.out.toStdString();
    EXPECT_EQ(given.objects()[0]["kind"], "usage");
    EXPECT_NE(given.objects()[0]["error"].get<std::string>().find("--mac-value"), std::string::npos);
    EXPECT_EQ(projectBytes(), before);

    const CliRun verified = cli(links + QStringList{QStringLiteral("download"), project, QStringLiteral("--all"), QStringLiteral("--verify")});
    ASSERT_EQ(verified.status, 0) << verified.err.toStdString() << verified.out.toStdString();
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(verified.out.contains(QRegularExpression(
            QStringLiteral("^%1 +LINE-%2 +passed +B0 01 02 03 04 1%2 ").arg(QRegularExpression::escape(linkPath(links, i))).arg(i),
            QRegularExpression::MultilineOption)))
            << verified.out.toStdString();
    EXPECT_TRUE(verified.out.endsWith(QStringLiteral("2 passed, 0 failed, 0 stopped\n"))) << verified.out.toStdString();
}

// A run killed after the chip is programmed and before its result: the
// record database holds the write lock meanwhile, so the run is stopped
// while it waits to commit the record.
TEST_F(CliSeveral, RunKilledBeforeItsResultLeavesTheDatabaseConsistent)
{
    const QString project = writeProject();
    makePool(project, QStringLiteral("B0 01 02 03 05 10"), QStringLiteral("B0 01 02 03 05 20"));
    const QStringList link{QStringLiteral("--link"), startSim()};

    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
    db.setDatabaseName(path(QStringLiteral("line.db")));
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
    ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
    {
        RunningCli run(dir_.path(), link + QStringList{QStringLiteral("download"), project} + record());
        // The value is taken before the chip's first step.
        ASSERT_TRUE(run.waitForLine(QStringLiteral("3. "))) << run.lines().join(QLatin1Char('\n')).toStdString();
        QSqlQuery lock(db);
        ASSERT_TRUE(lock.exec(QStringLiteral("BEGIN IMMEDIATE"))) << lock.lastError().text().toStdString();
        bool last_step = false;
        ASSERT_TRUE(run.waitForLine([&](const QString &line) {
            last_step = last_step || line.contains(QStringLiteral("End verification"));
            return last_step && line.contains(QStringLiteral("Success!"));
        })) << run.lines().join(QLatin1Char('\n')).toStdString();
        run.process().kill();
        ASSERT_TRUE(run.process().waitForFinished(5000));
        EXPECT_EQ(run.process().exitStatus(), QProcess::CrashExit);
        ASSERT_TRUE(lock.exec(QStringLiteral("ROLLBACK")));
    }
    const auto rows = [&](const QString &sql) {
        QSqlQuery q(db);
        EXPECT_TRUE(q.exec(sql)) << q.lastError().text().toStdString();
        QStringList values;
        while (q.next())
            values << q.value(0).toString();
        return values;
    };
    EXPECT_EQ(rows(QStringLiteral("PRAGMA integrity_check")), QStringList{QStringLiteral("ok")});
    EXPECT_EQ(rows(QStringLiteral("SELECT value FROM identity_issued")), QStringList{QStringLiteral("B00102030510")});
    EXPECT_EQ(rows(QStringLiteral("SELECT count(*) FROM production_record")), QStringList{QStringLiteral("0")});
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("holder"));

    // The killed run's value is never given again.
    const CliRun next = cli(link + QStringList{QStringLiteral("download"), project} + record());
    ASSERT_EQ(next.status, 0) << next.err.toStdString();
    const Json records = exported();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["mac"], "B0 01 02 03 05 11");
    EXPECT_EQ(records[0]["result"], "passed");
}

// Three programmers pass while the fourth goes away in the middle of its
// programming: its simulator process gets signal.
void CliSeveral::unplugMidRun(int signal)
{
    // A program of 64 KiB at half device time: about half a second of
    // programming, most of it still to come when the signal is sent.
    const QString project = writeProject(64 * 1024);
    makePool(project, QStringLiteral("B0 01 02 03 06 00"), QStringLiteral("B0 01 02 03 06 FF"));
    const QStringList links = startSims(4, {QStringLiteral("--time-scale"), QStringLiteral("0.5")});
    const QString unplugged = linkPath(links, 2);

    RunningCli run(dir_.path(), links + QStringList{QStringLiteral("download"), project, QStringLiteral("--all")} + record());
    const QString progress = QStringLiteral("[%1] 4. Download the program to chip: ").arg(unplugged);
    ASSERT_TRUE(run.waitForLine([&](const QString &line) {
        return line.startsWith(progress) && line.mid(progress.size()).chopped(1).toInt() >= 20;
    })) << run.lines().join(QLatin1Char('\n')).toStdString();
    ::kill(static_cast<pid_t>(sims_[2]->processId()), signal);
    ASSERT_TRUE(run.process().waitForFinished(int(std::chrono::milliseconds(LINE_WAIT).count())));
    run.waitForLine([](const QString &) { return false; });
    const QString out = run.lines().join(QLatin1Char('\n'));
    EXPECT_EQ(run.process().exitStatus(), QProcess::NormalExit);
    // Not the chip's fault: the programmer is gone, and the run says so.
    EXPECT_EQ(run.process().exitCode(), 3) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("[%1] failed after ").arg(unplugged))) << out.toStdString();
    EXPECT_TRUE(out.contains(QRegularExpression(QStringLiteral("\\[%1\\] failed after [0-9.]+ s: the programmer stopped answering during the step \"Download the program to chip\"")
                                                    .arg(QRegularExpression::escape(unplugged)))))
        << out.toStdString();
    EXPECT_EQ(out.count(QStringLiteral("] passed in ")), 3) << out.toStdString();
    EXPECT_TRUE(QString::fromUtf8(run.process().readAllStandardError()).contains(QStringLiteral("1 of 4 programmers failed")));
    const qsizetype head = run.lines().indexOf(QRegularExpression(QStringLiteral("programmer +serial .*")));
    ASSERT_GE(head, 0);
    ASSERT_EQ(run.lines().size(), head + 6);
    EXPECT_EQ(run.lines().last(), QStringLiteral("3 passed, 1 failed, 0 stopped"));
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(run.lines()[head + 1 + i].contains(QRegularExpression(
            QStringLiteral("^%1 +LINE-%2 +%3 ").arg(QRegularExpression::escape(linkPath(links, i))).arg(i).arg(i == 2 ? QLatin1String("failed") : QLatin1String("passed")))))
            << run.lines()[head + 1 + i].toStdString();

    // Every chip has its own value; the unplugged one's is used up with it.
    const Json records = exported();
    ASSERT_EQ(records.size(), 4u);
    std::set<std::string> macs;
    for (const Json &r : records) {
        macs.insert(r["mac"].get<std::string>());
        EXPECT_EQ(r["result"], r["programmer_serial"] == "LINE-2" ? "failed" : "passed") << r.dump();
    }
    EXPECT_EQ(macs.size(), 4u);
    sims_[2]->kill();
}

TEST_F(CliSeveral, ProgrammerUnpluggedMidRunFailsAloneAndTheOthersPass)
{
    unplugMidRun(SIGKILL);
}

// A programmer that stops answering without going away ends its run on the
// link's own time limits; the others are not held up.
TEST_F(CliSeveral, ProgrammerThatHangsMidRunFailsAloneAndTheOthersPass)
{
    unplugMidRun(SIGSTOP);
}

}  // namespace
