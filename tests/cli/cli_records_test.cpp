// Production records and identity pools through the command line, against
// kestrel-sim programmers on link sockets and a real SQLite file.
#include "cli_runner.h"

#include <QCryptographicHash>

#include <set>

namespace {

using Json = nlohmann::ordered_json;

class CliRecords : public CliFixture {
protected:
    QString writeProject()
    {
        writeFile(QStringLiteral("app.hex"), intelHex(0, pattern(3000, 5)));
        Json file = Json::object();
        file["cur_chip"] = "VKR386x/VKR381x 256K";
        file["project"] = {{"name", "Line 7"},
                           {"program", {{"er_full", false}, {"file", Json::array({Json::array({0, "app.hex"})})}}},
                           {"mac", {{"select", true}, {"enable", true}, {"area", 1}, {"addr", 256}, {"len", 6},
                                    {"data", {0xA0, 1, 2, 3, 4, 0xFE}}, {"add", true}, {"sidx", 4}, {"eidx", 5}, {"step", 1}}},
                           {"mode", 2}};
        writeFile(QStringLiteral("p.json"), QByteArray::fromStdString(file.dump()));
        return path(QStringLiteral("p.json"));
    }
    QStringList record() const { return {QStringLiteral("--record"), path(QStringLiteral("line.db"))}; }
    Json exported(const QStringList &extra = {}) const
    {
        const CliRun run = cli(QStringList{QStringLiteral("--json"), QStringLiteral("records"), QStringLiteral("export")}
                               + record() + extra);
        EXPECT_EQ(run.status, 0) << run.err.toStdString();
        return run.status == 0 ? run.objects().at(0)["data"]["records"] : Json();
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
                              QStringLiteral("A0 01 02 03 05 10"), QStringLiteral("--last"), QStringLiteral("A0:01:02:03:05:11")}
                  + record()).status, 0);
    const QStringList link{QStringLiteral("--link"), startSim()};
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(cli(link + QStringList{QStringLiteral("download"), project} + record()).status, 0);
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

    // A range that ends below its start is refused.
    EXPECT_EQ(cli(QStringList{QStringLiteral("records"), QStringLiteral("pool"), project, QStringLiteral("--last"),
                              QStringLiteral("A0 01 02 03 04 00")} + record()).status, 2);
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

}  // namespace
