// What a download leaves behind at the edges of a production line: the exit
// status, the record (result, failed step, verify outcome) and what became
// of the chip's MAC (used, given back, or never taken), on an SQLite file
// and on the test's own PostgreSQL server, with kestrel-sim programmers.
#include "cli/cli_runner.h"
#include "support/pg_server.h"

#include <csignal>
#include <functional>

namespace {

using Json = nlohmann::ordered_json;

enum class Backend { Sqlite, Postgres };

void PrintTo(Backend backend, std::ostream *out)
{
    *out << (backend == Backend::Sqlite ? "Sqlite" : "Postgres");
}

// The step whose first command may give the chip its MAC.
bool isChipProgramming(const QString &line)
{
    return line.contains(QStringLiteral("Download the program to chip"));
}

class LineOutcome : public CliFixture, public ::testing::WithParamInterface<Backend> {
protected:
    void SetUp() override
    {
        CliFixture::SetUp();
        if (GetParam() == Backend::Postgres) {
            QString error;
            server_ = PgServer::start(error, PgServer::Auth::Trust);
            ASSERT_TRUE(server_) << error.toStdString();
        }
    }
    // A new database of this test's backend, made as the line makes it.
    QString newDatabase(const QString &name)
    {
        QString target = path(name + QStringLiteral(".db"));
        if (server_) {
            QString error;
            EXPECT_TRUE(server_->createDatabase(name, error)) << error.toStdString();
            target = server_->url(name);
        }
        return target;
    }
    // A chip-only project with a program of size bytes and a counting MAC.
    QString writeProject(const QString &name, int size = 3000) const
    {
        return writeLineProject({.programs = {{name + QStringLiteral(".hex"), intelHex(0, pattern(size, 5))}},
                                 .mac = {0xA0, 1, 2, 3, 4, 0},
                                 .file = name + QStringLiteral(".json")});
    }
    Json records(const QString &database) const
    {
        const CliRun run = cli({QStringLiteral("--json"), QStringLiteral("records"), QStringLiteral("export"),
                                QStringLiteral("--record"), database});
        EXPECT_EQ(run.status, 0) << run.err.toStdString();
        return run.status == 0 ? run.objects().at(0)["data"]["records"] : Json::array();
    }
    Json poolStatus(const QString &project, const QString &database) const
    {
        const CliRun run = cli({QStringLiteral("--json"), QStringLiteral("records"), QStringLiteral("pool"),
                                QStringLiteral("status"), project, QStringLiteral("--record"), database});
        EXPECT_EQ(run.status, 0) << run.err.toStdString();
        return run.status == 0 ? run.objects().at(0)["data"] : Json();
    }
    // Makes the database with a pool of the first two values of the project.
    void makePool(const QString &project, const QString &database, const QString &last = QStringLiteral("A0 01 02 03 04 01"))
    {
        const CliRun made = cli({QStringLiteral("records"), QStringLiteral("pool"), project, QStringLiteral("--last"), last,
                                 QStringLiteral("--record"), database});
        ASSERT_EQ(made.status, 0) << made.err.toStdString();
    }
    // Takes the database away while a run is under way, as a lost server or
    // a lost share would; brings it back when it can.
    std::function<void()> loseDatabase(const QString &database)
    {
        if (server_)
            return [this] { server_.reset(); };
        return [database] { ASSERT_TRUE(QFile::rename(database, database + QStringLiteral(".away"))); };
    }

    std::unique_ptr<PgServer> server_;
};

TEST_P(LineOutcome, EveryFaultEndsWithItsStatusRecordAndMac)
{
    enum class Mac { Used, GivenBack, NotTaken };
    // How the run names its database; the pool is made in the right one.
    enum class Named { Right, Typo, Not };
    // What happens to the line around the run.
    enum class Line { Sound, UsedUp, LostMidRun, TerminatedMidRun };
    struct Row {
        const char *name;
        QStringList sim;
        bool verify;
        Named named;
        Line line;
        int exit;
        const char *result;  // the run's record; nullptr when none is made
        const char *failed_step;
        const char *verify_outcome;
        Mac mac;
        bool sqlite_only = false;
    };
    const QStringList quick{QStringLiteral("--time-scale"), QStringLiteral("0")};
    const Row rows[] = {
        {"verify differs", quick + QStringList{QStringLiteral("--fault"), QStringLiteral("weak:0x10")}, true,
         Named::Right, Line::Sound, 1, "failed", "Read back the chip and verify", "differs", Mac::Used},
        // A read-back garbled on the way fails its check: no verdict on the chip.
        {"verify read failing", quick + QStringList{QStringLiteral("--fault"), QStringLiteral("corrupt:0x17:2:0x01:0")}, true,
         Named::Right, Line::Sound, 1, "failed", "Read back the chip and verify", "could not verify", Mac::Used},
        {"typo database", quick, false, Named::Typo, Line::Sound, 2, nullptr, "", "", Mac::NotTaken, true},
        {"marked project without its database", quick, false, Named::Not, Line::Sound, 2, nullptr, "", "", Mac::NotTaken},
        {"database stopped mid-run", {}, false, Named::Right, Line::LostMidRun, 4, nullptr, "", "", Mac::Used},
        {"pool used up", quick, false, Named::Right, Line::UsedUp, 4, "failed", "Start downloading", "", Mac::NotTaken},
        {"no chip", quick + QStringList{QStringLiteral("--no-chip")}, false, Named::Right, Line::Sound, 1, "failed",
         "Start download programs to the chip", "", Mac::GivenBack},
        // What a line controller, timeout or systemd sends: the chip being programmed has its value.
        {"SIGTERM mid-run", {}, false, Named::Right, Line::TerminatedMidRun, 143, "stopped", "", "", Mac::Used},
    };
    int n = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        if (row.sqlite_only && server_)
            continue;
        const QString name = QStringLiteral("row%1").arg(++n);
        const bool lose = row.line == Line::LostMidRun;
        const bool used_up = row.line == Line::UsedUp;
        const bool terminate = row.line == Line::TerminatedMidRun;
        const QString project = writeProject(name, lose || terminate ? 64 * 1024 : 3000);
        const QString database = newDatabase(name);
        ASSERT_NO_FATAL_FAILURE(makePool(project, database, used_up ? QStringLiteral("A0 01 02 03 04 00")
                                                                    : QStringLiteral("A0 01 02 03 04 01")));
        const QStringList link{QStringLiteral("--link"), startSim(row.sim)};
        if (used_up) {
            ASSERT_EQ(cli(link + QStringList{QStringLiteral("download"), project, QStringLiteral("--record"), database}).status, 0);
        }
        const std::size_t records_before = used_up ? 1 : 0;

        QStringList args = link + QStringList{QStringLiteral("download"), project};
        if (row.named == Named::Right)
            args << QStringLiteral("--record") << database;
        else if (row.named == Named::Typo)
            args << QStringLiteral("--record") << QStringLiteral("typo.db");
        if (row.verify)
            args << QStringLiteral("--verify");
        const bool postgres = server_ != nullptr;
        RunningCli run(dir_.path(), args);
        if (lose || terminate) {
            ASSERT_TRUE(run.waitForLine(isChipProgramming));
            if (lose)
                loseDatabase(database)();
            else
                ::kill(static_cast<pid_t>(run.process().processId()), SIGTERM);
        }
        ASSERT_TRUE(run.finish());
        const QString err = QString::fromUtf8(run.process().readAllStandardError());
        EXPECT_EQ(run.status(), row.exit) << err.toStdString();
        // The cause comes first: the database, the pool, the file; never a guess.
        EXPECT_FALSE(err.contains(QStringLiteral("the programmer did not do it"))) << err.toStdString();
        if (lose) {
            EXPECT_TRUE(err.contains(QStringLiteral("error: download not done: the production record was not written to ")))
                << err.toStdString();
            if (postgres)
                continue;  // the server is gone with its rows
            ASSERT_TRUE(QFile::rename(database + QStringLiteral(".away"), database));
        }
        EXPECT_FALSE(QFile::exists(path(QStringLiteral("typo.db"))));

        const Json list = records(database);
        if (row.result) {
            ASSERT_EQ(list.size(), records_before + 1);
            const Json &r = list.back();
            EXPECT_EQ(r["result"], row.result);
            EXPECT_TRUE(QString::fromStdString(r["failed_step"].get<std::string>()).contains(QLatin1String(row.failed_step)))
                << r.dump();
            EXPECT_EQ(r["verify"], row.verify_outcome);
            EXPECT_EQ(r["mac_state"], row.mac == Mac::Used ? "used" : row.mac == Mac::GivenBack ? "given back" : "");
        } else {
            EXPECT_EQ(list.size(), records_before);
        }
        const Json status = poolStatus(project, database);
        switch (row.mac) {
        case Mac::Used:
            EXPECT_EQ(status["issued"], 1) << status.dump();
            EXPECT_EQ(status["given_back"], 0);
            // Without its record the value stays reserved, its outcome unknown.
            EXPECT_EQ(status["reserved"].size(), lose ? 1u : 0u) << status.dump();
            break;
        case Mac::GivenBack:
            EXPECT_EQ(status["issued"], 0) << status.dump();
            EXPECT_EQ(status["given_back"], 1);
            EXPECT_EQ(status["remaining"], 2);
            break;
        case Mac::NotTaken:
            EXPECT_EQ(status["issued"], int(records_before)) << status.dump();
            EXPECT_EQ(status["given_back"], 0);
            break;
        }
    }
}

// A value given back goes to the very next chip; a run killed in the middle
// leaves its value reserved with its station, and it is never issued again.
TEST_P(LineOutcome, GivenBackValueGoesNextAndAKilledRunsValueNever)
{
    const QString project = writeProject(QStringLiteral("p"), 64 * 1024);
    const QString database = newDatabase(QStringLiteral("line"));
    ASSERT_NO_FATAL_FAILURE(makePool(project, database, QStringLiteral("A0 01 02 03 04 09")));
    const QStringList quick{QStringLiteral("--time-scale"), QStringLiteral("0")};
    const QStringList record{QStringLiteral("--record"), database, QStringLiteral("--station"), QStringLiteral("east-2")};

    const QStringList empty{QStringLiteral("--link"), startSim(quick + QStringList{QStringLiteral("--no-chip")})};
    EXPECT_EQ(cli(empty + QStringList{QStringLiteral("download"), project} + record).status, 1);
    EXPECT_EQ(poolStatus(project, database)["next"], "A0 01 02 03 04 00") << "the value given back is the next one";
    const QStringList good{QStringLiteral("--link"), startSim(quick)};
    ASSERT_EQ(cli(good + QStringList{QStringLiteral("download"), project} + record).status, 0);
    Json list = records(database);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]["mac"], "A0 01 02 03 04 00");
    EXPECT_EQ(list[0]["mac_state"], "given back");
    EXPECT_EQ(list[1]["mac"], "A0 01 02 03 04 00");
    EXPECT_EQ(list[1]["mac_state"], "used");

    {
        RunningCli killed(dir_.path(), QStringList{QStringLiteral("--link"), startSim()}
                                                + QStringList{QStringLiteral("download"), project} + record);
        ASSERT_TRUE(killed.waitForLine(isChipProgramming));
        ASSERT_TRUE(killed.finish(SIGKILL));
        EXPECT_EQ(killed.status(), -1);
    }
    const Json status = poolStatus(project, database);
    ASSERT_EQ(status["reserved"].size(), 1u) << status.dump();
    EXPECT_EQ(status["reserved"][0]["value"], "A0 01 02 03 04 01");
    EXPECT_EQ(status["reserved"][0]["station"], "east-2");
    EXPECT_FALSE(status["reserved"][0]["time"].get<std::string>().empty());
    EXPECT_EQ(status["issued"], 2);
    EXPECT_EQ(status["remaining"], 8);
    const CliRun shown = cli({QStringLiteral("records"), QStringLiteral("pool"), QStringLiteral("status"), project,
                              QStringLiteral("--record"), database});
    EXPECT_TRUE(shown.out.contains(QStringLiteral("A0 01 02 03 04 01 reserved, outcome unknown: "))) << shown.out.toStdString();

    ASSERT_EQ(cli(good + QStringList{QStringLiteral("download"), project} + record).status, 0);
    list = records(database);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[2]["mac"], "A0 01 02 03 04 02");
}

INSTANTIATE_TEST_SUITE_P(Backends, LineOutcome, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const ::testing::TestParamInfo<Backend> &info) {
                             return info.param == Backend::Sqlite ? "Sqlite" : "Postgres";
                         });

}  // namespace
