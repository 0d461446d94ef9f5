// Stations of one line sharing a PostgreSQL database: each station is a
// vkr38xx-cli programming on all its kestrel-sim programmers at once, every
// chip's MAC taken from the one pool. Two stations of two programmers, 50
// chips on each programmer (fewer under the sanitizers).
#include "cli/cli_runner.h"
#include "support/pg_server.h"

#include <algorithm>
#include <map>
#include <set>
#include <thread>

namespace {

using Json = nlohmann::ordered_json;

class LineStations : public CliFixture {
protected:
    // The line's server with an empty database, and the project.
    void startLine(PgServer::Auth auth)
    {
        QString error;
        server_ = PgServer::start(error, auth);
        ASSERT_TRUE(server_) << error.toStdString();
        ASSERT_TRUE(server_->createDatabase(QStringLiteral("line"), error)) << error.toStdString();
        project_ = writeLineProject({.programs = {{QStringLiteral("app.hex"), intelHex(0, pattern(1024, 3))}},
                                     .mac = {0xA0, 1, 2, 3, 0, 0}});
    }
    QStringList record() const override { return {QStringLiteral("--record"), server_->url(QStringLiteral("line"))}; }
    QStringList links(int first, int count)
    {
        QStringList list;
        for (int i = 0; i < count; ++i)
            list << QStringLiteral("--link") << sims_links_.at(std::size_t(first + i));
        return list;
    }
    void startSims(int count)
    {
        for (int i = 0; i < count; ++i)
            sims_links_.push_back(startSim({QStringLiteral("--time-scale"), QStringLiteral("0")}));
    }

    std::unique_ptr<PgServer> server_;
    QString project_;
    std::vector<QString> sims_links_;
};

TEST_F(LineStations, TwoStationsOfTwoProgrammersNeverShareAMac)
{
    constexpr int CHIPS = CHIPS_PER_PROGRAMMER;
    ASSERT_NO_FATAL_FAILURE(startLine(PgServer::Auth::Trust));
    // Exactly one value per chip: A0 01 02 03 00 00 on.
    const QString last = QStringLiteral("A0 01 02 03 00 %1").arg(4 * CHIPS - 1, 2, 16, QLatin1Char('0')).toUpper();
    ASSERT_EQ(cli(QStringList{QStringLiteral("records"), QStringLiteral("pool"), project_, QStringLiteral("--last"), last}
                  + record()).status, 0);
    startSims(4);

    std::vector<std::vector<CliRun>> failures(2);
    std::vector<std::thread> stations;
    for (int s = 0; s < 2; ++s)
        stations.emplace_back([&, s, args = links(2 * s, 2) + QStringList{QStringLiteral("download"), project_,
                                                                          QStringLiteral("--all"), QStringLiteral("--station"),
                                                                          QStringLiteral("station-%1").arg(s)}
                                                     + record()] {
            for (int chip = 0; chip < CHIPS; ++chip)
                if (const CliRun run = cli(args); run.status != 0)
                    failures[s].push_back(run);
        });
    for (std::thread &t : stations)
        t.join();
    for (const auto &list : failures)
        for (const CliRun &run : list)
            ADD_FAILURE() << "status " << run.status << ": " << run.out.toStdString() << run.err.toStdString();

    const Json records = exported();
    ASSERT_EQ(records.size(), 4u * CHIPS);
    std::set<std::string> macs;
    std::map<std::string, int> per_programmer;
    for (const Json &r : records) {
        EXPECT_EQ(r["result"], "passed");
        macs.insert(r["mac"].get<std::string>());
        ++per_programmer[r["station"].get<std::string>() + " " + r["programmer_path"].get<std::string>()];
    }
    EXPECT_EQ(macs.size(), 4u * CHIPS);
    EXPECT_EQ(*macs.begin(), "A0 01 02 03 00 00");
    EXPECT_EQ(QString::fromStdString(*macs.rbegin()), last);
    ASSERT_EQ(per_programmer.size(), 4u);
    for (const auto &[programmer, count] : per_programmer)
        EXPECT_EQ(count, CHIPS) << programmer;
}

TEST_F(LineStations, AUsedUpRangeFailsEveryProgrammerBeforeItsChipIsTouched)
{
    ASSERT_NO_FATAL_FAILURE(startLine(PgServer::Auth::Password));
    ASSERT_EQ(cli(QStringList{QStringLiteral("records"), QStringLiteral("pool"), project_, QStringLiteral("--next"),
                              QStringLiteral("A0 01 02 03 00 10"), QStringLiteral("--last"), QStringLiteral("A0 01 02 03 00 10")}
                  + record()).status, 0);
    startSims(3);
    ASSERT_EQ(cli(links(0, 1) + QStringList{QStringLiteral("download"), project_} + record()).status, 0);

    const CliRun run = cli(links(1, 2) + QStringList{QStringLiteral("download"), project_, QStringLiteral("--all")} + record());
    EXPECT_EQ(run.status, 4);
    for (int sim = 1; sim < 3; ++sim) {
        const QString path = sims_links_.at(std::size_t(sim));
        const QStringList lines = run.out.split(QLatin1Char('\n'));
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&path](const QString &line) {
            return line.contains(path) && line.contains(QStringLiteral("the MAC range of the pool \"Line 7\" is used up"));
        })) << run.out.toStdString();
    }
    EXPECT_TRUE(run.err.contains(QStringLiteral("2 of 2 programmers failed"))) << run.err.toStdString();
    // The shown connection never carries the password.
    EXPECT_FALSE(run.out.contains(PgServer::password()) || run.err.contains(PgServer::password()));

    // Only the chip that got the last value has a MAC in its record, and the
    // other chips are as blank as they came.
    const Json records = exported();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0]["mac"], "A0 01 02 03 00 10");
    for (std::size_t i = 1; i < records.size(); ++i) {
        EXPECT_EQ(records[i]["result"], "failed");
        EXPECT_EQ(records[i]["mac"], "");
    }
    for (int sim = 0; sim < 3; ++sim) {
        const CliRun read = cli(links(sim, 1) + QStringList{QStringLiteral("--json"), QStringLiteral("chip"), QStringLiteral("read"),
                                                            QStringLiteral("0"), QStringLiteral("16")});
        ASSERT_EQ(read.status, 0) << read.err.toStdString();
        const bool blank = read.out.contains(QStringLiteral("FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF"));
        EXPECT_EQ(blank, sim != 0) << read.out.toStdString();
    }
}

// A chip the line's database has no record of is not a finished chip.
TEST_F(LineStations, ARecordTheServerRefusesFailsTheRunAndItsMacStaysIssued)
{
    ASSERT_NO_FATAL_FAILURE(startLine(PgServer::Auth::Password));
    ASSERT_EQ(cli(QStringList{QStringLiteral("records"), QStringLiteral("pool"), project_, QStringLiteral("--last"),
                              QStringLiteral("A0 01 02 03 00 09")} + record()).status, 0);
    QString error;
    ASSERT_TRUE(server_->execute(QStringLiteral("line"),
                                 QStringLiteral("ALTER TABLE production_record ADD CONSTRAINT refused CHECK (false) NOT VALID"),
                                 error))
        << error.toStdString();
    startSims(1);
    const QStringList download = links(0, 1) + QStringList{QStringLiteral("download"), project_} + record();
    const CliRun refused = cli(download);
    EXPECT_EQ(refused.status, 4);
    EXPECT_TRUE(refused.err.contains(QStringLiteral("the production record was not written to postgresql://line:***@")))
        << refused.err.toStdString();
    EXPECT_TRUE(refused.err.contains(QStringLiteral("refused"))) << refused.err.toStdString();
    EXPECT_FALSE(refused.out.contains(PgServer::password()) || refused.err.contains(PgServer::password()));

    ASSERT_TRUE(server_->execute(QStringLiteral("line"), QStringLiteral("ALTER TABLE production_record DROP CONSTRAINT refused"),
                                 error))
        << error.toStdString();
    ASSERT_EQ(cli(download).status, 0);
    const Json records = exported();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["mac"], "A0 01 02 03 00 01");
}

}  // namespace
