// Production records and identity pools through the command line, against
// kestrel-sim programmers on link sockets and a real SQLite file.
#include "cli_runner.h"

#include <QCryptographicHash>

#include <set>

#include <sys/stat.h>

namespace {

using Json = nlohmann::ordered_json;

class CliRecords : public CliFixture {
protected:
    QString writeProject() const
    {
        return writeLineProject({.programs = {{QStringLiteral("app.hex"), intelHex(0, pattern(3000, 5))}},
                                 .mac = {0xA0, 1, 2, 3, 4, 0xFE}});
    }
};

TEST_F(CliRecords, PassedAndFailedRunsReadBackWithTheirProgrammer)
{
    const QString project = writeProject();
    const QString good = startSim();
    const QString failing = startSim({QStringLiteral("--fault"), QStringLiteral("fail:0x42")});
    const QStringList station{QStringLiteral("--station"), QStringLiteral("east-2"), QStringLiteral("--operator"),
                              QStringLiteral("=HYPERLINK(\"x\")"), QStringLiteral("--lot"), QStringLiteral("WO-17")};
    // No command but records init and records pool makes a database.
    EXPECT_EQ(cli(QStringList{QStringLiteral("records"), QStringLiteral("export")} + record()).status, 2);
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("line.db"))));
    ASSERT_EQ(cli(QStringList{QStringLiteral("records"), QStringLiteral("init")} + record()).status, 0);
    QFile project_file(project);
    ASSERT_TRUE(project_file.open(QIODevice::ReadOnly));
    // The record names the project file as the run read it.
    const std::string project_sha256 = QCryptographicHash::hash(project_file.readAll(), QCryptographicHash::Sha256).toHex().toStdString();
    ASSERT_EQ(cli(QStringList{QStringLiteral("--link"), good, QStringLiteral("download"), project} + record() + station).status, 0);
    EXPECT_EQ(cli(QStringList{QStringLiteral("--link"), failing, QStringLiteral("download"), project} + record() + station).status, 1);

    const Json records = exported();
    ASSERT_EQ(records.size(), 2u);
    const Json &passed = records[0];
    EXPECT_EQ(passed["result"], "passed");
    EXPECT_EQ(passed["station"], "east-2");
    EXPECT_EQ(passed["project"], "Line 7");
    EXPECT_EQ(passed["mode"], 2);
    EXPECT_EQ(passed["mac"], "A0 01 02 03 04 FE");
    EXPECT_EQ(passed["failed_step"], "");
    EXPECT_TRUE(QString::fromStdString(passed["programmer_path"].get<std::string>()).contains(good));
    ASSERT_EQ(passed["programs"].size(), 1u);
    EXPECT_EQ(passed["programs"][0]["address"], 0);
    EXPECT_EQ(passed["programs"][0]["file"], "app.hex");
    EXPECT_EQ(passed["operator"], "=HYPERLINK(\"x\")");
    EXPECT_EQ(passed["lot"], "WO-17");
    EXPECT_EQ(passed["mac_state"], "used");
    EXPECT_GE(passed["end_time"].get<std::string>(), passed["time"].get<std::string>());
    EXPECT_EQ(passed["project_sha256"], project_sha256);
    const Json &failed = records[1];
    EXPECT_EQ(failed["result"], "failed");
    EXPECT_EQ(failed["mac"], "A0 01 02 03 04 FF");
    EXPECT_NE(failed["failed_step"], "");
    EXPECT_TRUE(QString::fromStdString(failed["programmer_path"].get<std::string>()).contains(failing));

    // The CSV carries the same rows; --since leaves out what came before.
    const CliRun csv = cli(QStringList{QStringLiteral("records"), QStringLiteral("export"), QStringLiteral("--csv")} + record());
    ASSERT_EQ(csv.status, 0) << csv.err.toStdString();
    const QStringList lines = csv.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("time_utc,station,")));
    EXPECT_TRUE(lines[2].contains(QStringLiteral(",A0 01 02 03 04 FF,")));
    // A cell a spreadsheet would evaluate goes out as text.
    EXPECT_TRUE(lines[1].contains(QStringLiteral(",\"'=HYPERLINK(\"\"x\"\")\",WO-17"))) << lines[1].toStdString();
    EXPECT_EQ(exported({QStringLiteral("--since"), QString::fromStdString(failed["time"].get<std::string>())}).size(), 1u);
    const Json before_failed = exported({QStringLiteral("--until"), QString::fromStdString(failed["time"].get<std::string>())});
    ASSERT_EQ(before_failed.size(), 1u);
    EXPECT_EQ(before_failed[0]["result"], "passed");
    EXPECT_EQ(cli(QStringList{QStringLiteral("records"), QStringLiteral("export"), QStringLiteral("--since"),
                              QStringLiteral("yesterday")} + record()).status, 2);
}

TEST_F(CliRecords, PoolGivesEveryChipItsOwnMacAndAnEmptyPoolProgramsNothing)
{
    const QString project = writeProject();
    const QString before = QString::fromUtf8([&] {
        QFile f(project);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }());
    ASSERT_EQ(cli(QStringList{QStringLiteral("records"), QStringLiteral("pool"), project, QStringLiteral("--next"),
                              QStringLiteral("A0 01 02 03 05 10"), QStringLiteral("--last"), QStringLiteral("A0:01:02:03:05:11"),
                              QStringLiteral("--warn-below"), QStringLiteral("2")}
                  + record()).status, 0);
    const QStringList link{QStringLiteral("--link"), startSim()};
    // One value left after the first chip, below the mark of two: each download says so.
    const CliRun first = cli(link + QStringList{QStringLiteral("download"), project} + record());
    ASSERT_EQ(first.status, 0) << first.err.toStdString();
    EXPECT_TRUE(first.out.contains(QStringLiteral("MAC values left in the pool \"Line 7\": 1"))) << first.out.toStdString();
    const CliRun second = cli(link + QStringList{QStringLiteral("download"), project} + record());
    ASSERT_EQ(second.status, 0) << second.err.toStdString();
    EXPECT_TRUE(second.out.contains(QStringLiteral("MAC values left in the pool \"Line 7\": 0"))) << second.out.toStdString();
    const CliRun empty = cli(link + QStringList{QStringLiteral("download"), project} + record());
    // The station's fault, not the chip's.
    EXPECT_EQ(empty.status, 4);
    EXPECT_TRUE(empty.err.contains(QStringLiteral("nothing was programmed: the MAC range of the pool \"Line 7\" is used up")))
        << empty.err.toStdString();

    const Json records = exported();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0]["mac"], "A0 01 02 03 05 10");
    EXPECT_EQ(records[1]["mac"], "A0 01 02 03 05 11");
    EXPECT_EQ(records[2]["result"], "failed");
    EXPECT_EQ(records[2]["mac"], "");
    // The project file keeps its MAC, the pool counts instead; it only gains the pool's mark.
    QFile f(project);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    Json kept = Json::parse(f.readAll().toStdString());
    EXPECT_EQ(kept["project"]["mac"]["pool"], true);
    kept["project"]["mac"].erase("pool");
    EXPECT_EQ(kept, Json::parse(before.toStdString()));
    // The project carries the mark, so the window keeps it too.
    const CliRun shown = cli({QStringLiteral("--json"), QStringLiteral("project"), QStringLiteral("show"), project});
    ASSERT_EQ(shown.status, 0);
    EXPECT_EQ(shown.objects().at(0)["data"]["project"]["mac"]["pool"], true);
    // Without its database the marked project is refused before a programmer is opened.
    const CliRun unpooled = cli(link + QStringList{QStringLiteral("download"), project});
    EXPECT_EQ(unpooled.status, 2);
    EXPECT_TRUE(unpooled.err.contains(QStringLiteral("takes its MAC values from the line's pool"))) << unpooled.err.toStdString();

    // A range that ends below its start is refused.
    EXPECT_EQ(cli(QStringList{QStringLiteral("records"), QStringLiteral("pool"), project, QStringLiteral("--last"),
                              QStringLiteral("A0 01 02 03 04 00")} + record()).status, 2);
}

// A pool is never set beside a project that is not marked for it: runs
// without the database would issue its values from the project file again.
TEST_F(CliRecords, PoolOfAProjectThatCannotBeMarkedIsNotSet)
{
    const QString project = writeProject();
    ASSERT_EQ(chmod(QFile::encodeName(project).constData(), 0444), 0);
    const CliRun refused = cli(QStringList{QStringLiteral("records"), QStringLiteral("pool"), project, QStringLiteral("--last"),
                                           QStringLiteral("A0 01 02 03 05 11")}
                               + record());
    EXPECT_EQ(refused.status, 4);
    EXPECT_TRUE(refused.err.contains(QStringLiteral("no pool was set: the project file cannot be marked for it: %1 is read-only")
                                         .arg(project)))
        << refused.err.toStdString();
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("line.db")))) << "nothing was made";

    // Marked once it can be, the pool is set and the mark kept.
    ASSERT_EQ(chmod(QFile::encodeName(project).constData(), 0644), 0);
    const CliRun made = cli(QStringList{QStringLiteral("records"), QStringLiteral("pool"), project, QStringLiteral("--last"),
                                        QStringLiteral("A0 01 02 03 05 11")}
                            + record());
    ASSERT_EQ(made.status, 0) << made.err.toStdString();
    const CliRun status = cli(QStringList{QStringLiteral("--json"), QStringLiteral("records"), QStringLiteral("pool"),
                                          QStringLiteral("status"), project}
                              + record());
    ASSERT_EQ(status.status, 0) << status.err.toStdString();
    EXPECT_EQ(status.objects().at(0)["data"]["next"], "A0 01 02 03 04 FE");
}

}  // namespace

namespace {

class CliAllProgrammers : public CliRecords {};

TEST_F(CliAllProgrammers, EachProgrammerRunsAloneAndGetsItsOwnMac)
{
    const QString project = writeProject();
    ASSERT_EQ(cli(QStringList{QStringLiteral("records"), QStringLiteral("init")} + record()).status, 0);
    QStringList links;
    for (int i = 0; i < 3; ++i)
        links << QStringLiteral("--link") << startSim(i == 1 ? QStringList{QStringLiteral("--fault"), QStringLiteral("fail:0x42")}
                                                             : QStringList{});
    const CliRun run = cli(links + QStringList{QStringLiteral("download"), project, QStringLiteral("--all")} + record());
    EXPECT_EQ(run.status, 1) << run.err.toStdString();
    // A line per programmer as it ends, then the table.
    EXPECT_EQ(run.out.count(QStringLiteral("] downloading")), 3) << run.out.toStdString();
    EXPECT_EQ(run.out.count(QStringLiteral("] passed")), 2);
    EXPECT_EQ(run.out.count(QStringLiteral("] failed")), 1);
    EXPECT_TRUE(run.err.contains(QStringLiteral("1 of 3 programmers failed"))) << run.err.toStdString();

    const Json records = exported();
    ASSERT_EQ(records.size(), 3u);
    std::set<std::string> macs;
    int passed = 0;
    for (const Json &r : records) {
        macs.insert(r["mac"].get<std::string>());
        passed += r["result"] == "passed";
        if (r["result"] == "failed") {
            EXPECT_TRUE(QString::fromStdString(r["programmer_path"].get<std::string>()).contains(QStringLiteral("sim1.sock")));
        }
    }
    EXPECT_EQ(passed, 2);
    EXPECT_EQ(macs, (std::set<std::string>{"A0 01 02 03 04 FE", "A0 01 02 03 04 FF", "A0 01 02 03 05 00"}));
    // The project file holds the MAC after all three.
    const CliRun shown = cli({QStringLiteral("--json"), QStringLiteral("project"), QStringLiteral("show"), project});
    ASSERT_EQ(shown.status, 0);
    EXPECT_EQ(shown.objects().at(0)["data"]["project"]["mac"]["data"], Json({0xA0, 1, 2, 3, 5, 1}));
}

// The project file's values go out in the programmers' order: the file
// moves back over the trailing runs whose chips never got theirs, and a
// value given back ahead of a used one is named and left out.
TEST_F(CliAllProgrammers, ValuesNoChipReceivedGoBackToTheProjectFileFromTheEnd)
{
    const QStringList quick{QStringLiteral("--time-scale"), QStringLiteral("0")};
    const QStringList empty = quick + QStringList{QStringLiteral("--no-chip")};
    struct Case {
        std::vector<bool> chips;  // per programmer, in the order they are named
        Json next;                // the project file's next value afterwards
        const char *left_out;     // a value named as left out, or nullptr
    };
    const Case cases[] = {
        {{true, true, false}, Json({0xA0, 1, 2, 3, 5, 0}), nullptr},
        {{true, false, false}, Json({0xA0, 1, 2, 3, 4, 0xFF}), nullptr},
        {{false, true}, Json({0xA0, 1, 2, 3, 5, 0}), "A0 01 02 03 04 FE"},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(n);
        const QString project = writeProject();
        QStringList devices;
        for (const bool chip : c.chips) {
            const QString socket = startSim(chip ? quick : empty);
            devices << QStringLiteral("--link") << socket << QStringLiteral("--device") << QStringLiteral("link:") + socket;
        }
        ++n;
        const CliRun run = cli(devices + QStringList{QStringLiteral("download"), project});
        EXPECT_EQ(run.status, 1) << run.err.toStdString();
        const CliRun shown = cli({QStringLiteral("--json"), QStringLiteral("project"), QStringLiteral("show"), project});
        ASSERT_EQ(shown.status, 0);
        EXPECT_EQ(shown.objects().at(0)["data"]["project"]["mac"]["data"], c.next) << run.err.toStdString();
        if (c.left_out)
            EXPECT_TRUE(run.err.contains(QStringLiteral("the MAC %1 reached no chip, but a later MAC was used")
                                             .arg(QLatin1String(c.left_out))))
                << run.err.toStdString();
        else
            EXPECT_FALSE(run.err.contains(QStringLiteral("left out"))) << run.err.toStdString();
    }
}

// The tool settings stand for the options, with the same checks: a
// database there that does not exist is refused as one given by --record.
TEST_F(CliRecords, ToolSettingsNameTheDatabaseOperatorAndLot)
{
    const QByteArray config_before = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(path(QStringLiteral("config"))));
    const auto useSettings = [this](const QString &database) {
        ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("config/vkr38xx"))));
        const Json settings{{"record_database", database.toStdString()}, {"operator", "Li Wei"}, {"lot", "WO-9"}};
        writeFile(QStringLiteral("config/vkr38xx/tool_settings.json"), QByteArray::fromStdString(settings.dump()));
    };
    const QString project = writeProject();
    const QStringList link{QStringLiteral("--link"), startSim()};
    useSettings(path(QStringLiteral("typo.db")));
    const CliRun refused = cli(link + QStringList{QStringLiteral("download"), project});
    EXPECT_EQ(refused.status, 2);
    EXPECT_TRUE(refused.err.contains(QStringLiteral("does not exist"))) << refused.err.toStdString();
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("typo.db"))));

    useSettings(path(QStringLiteral("line.db")));
    ASSERT_EQ(cli({QStringLiteral("records"), QStringLiteral("init")}).status, 0);
    ASSERT_EQ(cli(link + QStringList{QStringLiteral("download"), project}).status, 0);
    const Json records = exported();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["operator"], "Li Wei");
    EXPECT_EQ(records[0]["lot"], "WO-9");
    qputenv("XDG_CONFIG_HOME", config_before);
}

}  // namespace
