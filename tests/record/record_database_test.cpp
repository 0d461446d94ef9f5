// The line's database on a real SQLite file and on a real PostgreSQL server
// of the test's own: records read back as written, identities issued once
// however many takers share the database.
#include "record/record_database.h"

#include "support/pg_server.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <set>
#include <thread>

namespace {

ProductionRecord sampleRecord(ProductionRecord::Result result, int seed)
{
    ProductionRecord r;
    r.time = QDateTime(QDate(2026, 12, 18), QTime(9, 30, 0, 125 + seed), Qt::UTC);
    r.station = QStringLiteral("station, \"east\"");
    r.tool_version = QStringLiteral("0.0.8");
    r.programmer_path = QStringLiteral("link:/tmp/sim%1.sock").arg(seed);
    r.programmer_serial = QStringLiteral("KS-%1").arg(seed);
    r.programmer_firmware = QStringLiteral("10");
    r.chip = QStringLiteral("VKR386x 256K");
    r.project = QStringLiteral("Line 7");
    r.programs = {{0x0, 0x2000, 0xDEADBEEF, QStringLiteral("app.hex")}, {0x8000, 0x400, std::uint32_t(seed), QString()}};
    r.end_time = r.time.addMSecs(1234 + seed);
    r.project_sha256 = QStringLiteral("%1").arg(seed, 64, 10, QLatin1Char('0'));
    r.operator_name = QStringLiteral("=Li Wei");
    r.lot = QStringLiteral("WO-%1").arg(seed);
    r.mode = seed % 3;
    r.result = result;
    if (result == ProductionRecord::Result::Passed) {
        r.mac = {0xA0, 1, 2, 3, 4, std::uint8_t(seed)};
        r.identity = ProductionRecord::Identity::Used;
        r.verify = ProductionRecord::Verify::Matches;
        r.triad_slots = {1, 3};
        r.encrypted = true;
    } else {
        r.failed_step = QStringLiteral("Erase KESTREL project program prestore");
        r.verify = ProductionRecord::Verify::CouldNotVerify;
    }
    r.duration_ms = 1234 + seed;
    return r;
}

enum class Backend { Sqlite, Postgres };

const char *backendName(Backend backend)
{
    return backend == Backend::Sqlite ? "Sqlite" : "Postgres";
}

void PrintTo(Backend backend, std::ostream *out)
{
    *out << backendName(backend);
}

class RecordDatabaseTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        if (GetParam() == Backend::Sqlite) {
            target_ = freshTarget(QStringLiteral("line"));
            return;
        }
        QString error;
        server_ = PgServer::start(error);
        ASSERT_TRUE(server_) << error.toStdString();
        target_ = freshTarget(QStringLiteral("line"));
    }
    // A new empty database on the same backend: an empty SQLite file, as an
    // administrator might make it, or a new PostgreSQL database.
    QString freshTarget(const QString &name) const
    {
        if (!server_) {
            const QString file = dir_.filePath(name + QStringLiteral(".db"));
            QFile empty(file);
            EXPECT_TRUE(empty.open(QIODevice::WriteOnly));
            return file;
        }
        QString error;
        EXPECT_TRUE(server_->createDatabase(name, error)) << error.toStdString();
        return server_->url(name);
    }
    // Another connection, as another process would open it.
    RecordDatabase other() const { return RecordDatabase(target_); }
    // SQL of the test's own, beside the tool's connections.
    void rawExec(const QStringList &statements) const
    {
        if (server_) {
            QString error;
            ASSERT_TRUE(server_->execute(QStringLiteral("line"), statements.join(QStringLiteral(";\n")), error))
                << error.toStdString();
            return;
        }
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("raw"));
            db.setDatabaseName(target_);
            ASSERT_TRUE(db.open());
            for (const QString &sql : statements) {
                QSqlQuery query(db);
                EXPECT_TRUE(query.exec(sql)) << sql.toStdString() << query.lastError().text().toStdString();
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("raw"));
    }

    QTemporaryDir dir_;
    std::unique_ptr<PgServer> server_;
    QString target_;
};

TEST_P(RecordDatabaseTest, RecordsReadBackAsWrittenOldestFirst)
{
    const RecordDatabase db_(target_);
    const std::vector<ProductionRecord> written{sampleRecord(ProductionRecord::Result::Failed, 2),
                                                sampleRecord(ProductionRecord::Result::Passed, 1),
                                                sampleRecord(ProductionRecord::Result::Stopped, 3)};
    QString error;
    for (const ProductionRecord &r : written)
        ASSERT_TRUE(db_.add(r, error)) << error.toStdString();

    const auto all = other().records(std::nullopt, error);
    ASSERT_TRUE(all) << error.toStdString();
    ASSERT_EQ(all->size(), 3u);
    EXPECT_EQ((*all)[0], written[1]);
    EXPECT_EQ((*all)[1], written[0]);
    EXPECT_EQ((*all)[2], written[2]);

    const auto since = db_.records(written[0].time, error);
    ASSERT_TRUE(since);
    ASSERT_EQ(since->size(), 2u);
    EXPECT_EQ(since->front(), written[0]);
    // The same instant in another zone selects the same records.
    const auto shifted = db_.records(written[0].time.toOffsetFromUtc(3600), error);
    ASSERT_TRUE(shifted);
    EXPECT_EQ(shifted->size(), 2u);
    // until leaves out the records from that time on.
    const auto window = db_.records(written[1].time, error, written[2].time);
    ASSERT_TRUE(window);
    EXPECT_EQ(*window, (std::vector<ProductionRecord>{written[1], written[0]}));
}

TEST_P(RecordDatabaseTest, UnreachableDatabaseSaysWhyWithoutThePassword)
{
    QStringList targets;
    if (GetParam() == Backend::Sqlite) {
        // A name typed wrong: refused, and no empty database is left behind.
        targets << dir_.filePath(QStringLiteral("missing/folder/line.db")) << dir_.filePath(QStringLiteral("typo.db"));
    } else {
        QString wrong = target_;
        wrong.replace(QString::fromLatin1(QUrl::toPercentEncoding(PgServer::password())), QStringLiteral("wrong-s3cret"));
        ASSERT_NE(wrong, target_);
        targets << wrong << server_->url(QStringLiteral("no_such_line"));
    }
    for (const QString &target : targets) {
        SCOPED_TRACE(RecordDatabase::shownTarget(target).toStdString());
        const RecordDatabase nowhere(target);
        QString error;
        EXPECT_FALSE(nowhere.add(sampleRecord(ProductionRecord::Result::Passed, 0), error));
        EXPECT_FALSE(error.isEmpty());
        QString read_error;
        EXPECT_FALSE(nowhere.records(std::nullopt, read_error));
        const RecordDatabase::Take take = nowhere.takeIdentity(QStringLiteral("Line 7"), QStringLiteral("east"));
        EXPECT_EQ(take.status, RecordDatabase::TakeStatus::Error);
        for (const QString &text : {error, read_error, take.error, nowhere.shownTarget()}) {
            EXPECT_FALSE(text.contains(QStringLiteral("wrong-s3cret"))) << text.toStdString();
            EXPECT_FALSE(text.contains(PgServer::password())) << text.toStdString();
        }
    }
    EXPECT_FALSE(QFile::exists(dir_.filePath(QStringLiteral("typo.db"))));
    // Only create makes a database file.
    if (GetParam() == Backend::Sqlite) {
        const QString made = dir_.filePath(QStringLiteral("made.db"));
        QString error;
        EXPECT_TRUE(RecordDatabase(made).create(error)) << error.toStdString();
        EXPECT_TRUE(RecordDatabase(made).records(std::nullopt, error).has_value()) << error.toStdString();
    }
}

// The life of pool values: reserved by a take, then used or given back with
// the run's record; one given back goes out first, one whose run left no
// record (a crash) never goes out again and is listed with its station.
TEST_P(RecordDatabaseTest, GivenBackValuesGoOutFirstAndReservedOnesNever)
{
    const RecordDatabase db_(target_);
    QString error;
    const RecordDatabase::Pool pool{QStringLiteral("Line 7"), {0xA0, 1, 2, 3, 4, 0x00}, {0xA0, 1, 2, 3, 4, 0x09}, 4, 5, 1, 8};
    ASSERT_TRUE(db_.setPool(pool, error)) << error.toStdString();
    std::vector<Bytes> taken;
    for (const char *station : {"east", "west", "crashed"}) {
        const auto take = db_.takeIdentity(pool.name, QString::fromLatin1(station));
        ASSERT_EQ(take.status, RecordDatabase::TakeStatus::Taken) << take.error.toStdString();
        taken.push_back(take.value);
    }
    const struct {
        std::size_t index;
        ProductionRecord::Result result;
        ProductionRecord::Identity identity;
    } outcomes[] = {
        {0, ProductionRecord::Result::Failed, ProductionRecord::Identity::Used},
        {1, ProductionRecord::Result::Failed, ProductionRecord::Identity::GivenBack},
    };
    for (const auto &o : outcomes) {
        ProductionRecord r = sampleRecord(o.result, int(o.index));
        r.project = pool.name;
        r.mac = taken[o.index];
        r.identity = o.identity;
        ASSERT_TRUE(db_.add(r, error)) << error.toStdString();
    }

    auto status = other().poolStatus(pool.name, error);
    ASSERT_TRUE(status) << error.toStdString();
    EXPECT_EQ(status->issued, 2);
    EXPECT_EQ(status->given_back, 1);
    EXPECT_EQ(status->remaining, 8);  // ...03 to ...09 and the one given back
    ASSERT_EQ(status->reserved.size(), 1u);
    EXPECT_EQ(status->reserved[0].value, taken[2]);
    EXPECT_EQ(status->reserved[0].station, QStringLiteral("crashed"));
    EXPECT_TRUE(status->reserved[0].time.isValid());
    // The status names the value the next take issues: the one given back.
    EXPECT_EQ(status->next, taken[1]);

    const auto again = other().takeIdentity(pool.name, QStringLiteral("north"));
    EXPECT_EQ(again.value, taken[1]);
    const auto next = other().takeIdentity(pool.name, QStringLiteral("north"));
    EXPECT_EQ(next.value, (Bytes{0xA0, 1, 2, 3, 4, 0x03}));
    // Six remain after it, below the pool's mark of eight.
    EXPECT_EQ(next.remaining, 6);
    EXPECT_TRUE(next.low());
    status = other().poolStatus(pool.name, error);
    ASSERT_TRUE(status) << error.toStdString();
    EXPECT_EQ(status->given_back, 0);
    EXPECT_EQ(status->issued, 4);
    EXPECT_EQ(status->remaining, 6);
    EXPECT_EQ(status->reserved.size(), 3u);
    EXPECT_EQ(status->next, (Bytes{0xA0, 1, 2, 3, 4, 0x04}));
}

// A database of the first version gains the new columns in place: its
// records read back with them empty, and its issued values count as used
// where a record names them, else as reserved with the outcome unknown.
TEST_P(RecordDatabaseTest, OlderDatabaseIsMigratedInPlaceKeepingItsRecords)
{
    const QString id = server_ ? QStringLiteral("BIGSERIAL PRIMARY KEY") : QStringLiteral("INTEGER PRIMARY KEY");
    rawExec({QStringLiteral("CREATE TABLE production_record (id %1, time_utc TEXT NOT NULL, station TEXT NOT NULL,"
                            " tool_version TEXT NOT NULL, programmer_path TEXT NOT NULL, programmer_serial TEXT NOT NULL,"
                            " programmer_firmware TEXT NOT NULL, chip TEXT NOT NULL, project TEXT NOT NULL,"
                            " programs TEXT NOT NULL, mac TEXT NOT NULL, triad_slots TEXT NOT NULL,"
                            " encrypted INTEGER NOT NULL, mode INTEGER NOT NULL, result TEXT NOT NULL,"
                            " failed_step TEXT NOT NULL, duration_ms BIGINT NOT NULL)")
                 .arg(id),
             QStringLiteral("CREATE TABLE identity_pool (name TEXT PRIMARY KEY, next_value TEXT, last_value TEXT NOT NULL,"
                            " sidx INTEGER NOT NULL, eidx INTEGER NOT NULL, step INTEGER NOT NULL)"),
             QStringLiteral("CREATE TABLE identity_issued (pool TEXT NOT NULL, value TEXT NOT NULL, station TEXT NOT NULL,"
                            " time_utc TEXT NOT NULL, PRIMARY KEY (pool, value))"),
             QStringLiteral("INSERT INTO production_record (time_utc, station, tool_version, programmer_path,"
                            " programmer_serial, programmer_firmware, chip, project, programs, mac, triad_slots, encrypted,"
                            " mode, result, failed_step, duration_ms) VALUES ('2026-12-18T09:30:00.000Z', 'east', '0.0.8',"
                            " 'link:/tmp/a', 'KS-1', '10', 'VKR386x 256K', 'Line 7',"
                            " '[{\"address\":0,\"size\":8192,\"crc32\":1}]', 'A00102030400', '', 0, 0, 'passed', '', 900)"),
             QStringLiteral("INSERT INTO identity_pool VALUES ('Line 7', 'A00102030402', 'A001020304FF', 4, 5, 1)"),
             QStringLiteral("INSERT INTO identity_issued VALUES ('Line 7', 'A00102030400', 'east', '2026-12-18T09:29:59.000Z')"),
             QStringLiteral("INSERT INTO identity_issued VALUES ('Line 7', 'A00102030401', 'west', '2026-12-18T09:31:00.000Z')")});

    QString error;
    const auto records = other().records(std::nullopt, error);
    ASSERT_TRUE(records) << error.toStdString();
    ASSERT_EQ(records->size(), 1u);
    const ProductionRecord &old = records->front();
    EXPECT_EQ(old.station, QStringLiteral("east"));
    EXPECT_EQ(old.mac, (Bytes{0xA0, 1, 2, 3, 4, 0}));
    EXPECT_EQ(old.duration_ms, 900);
    EXPECT_FALSE(old.end_time.isValid());
    EXPECT_EQ(old.verify, ProductionRecord::Verify::NotDone);
    EXPECT_TRUE(old.lot.isEmpty());
    ASSERT_EQ(old.programs.size(), 1u);
    EXPECT_TRUE(old.programs[0].file.isEmpty());

    const auto status = other().poolStatus(QStringLiteral("Line 7"), error);
    ASSERT_TRUE(status) << error.toStdString();
    EXPECT_EQ(status->issued, 2);
    ASSERT_EQ(status->reserved.size(), 1u);
    EXPECT_EQ(status->reserved[0].value, (Bytes{0xA0, 1, 2, 3, 4, 1}));
    EXPECT_EQ(status->reserved[0].station, QStringLiteral("west"));

    // New records go in beside the old one, with every field.
    const ProductionRecord added = sampleRecord(ProductionRecord::Result::Passed, 5);
    ASSERT_TRUE(other().add(added, error)) << error.toStdString();
    const auto both = other().records(std::nullopt, error);
    ASSERT_TRUE(both);
    ASSERT_EQ(both->size(), 2u);
    EXPECT_EQ(both->back(), added);
}

TEST_P(RecordDatabaseTest, PoolIssuesEachValueOnceThenIsExhausted)
{
    const RecordDatabase db_(target_);
    QString error;
    // Three values: ...FE, ...FF, then the carry into the byte before.
    const RecordDatabase::Pool pool{QStringLiteral("Line 7"), {0xA0, 1, 2, 3, 4, 0xFE}, {0xA0, 1, 2, 3, 5, 0x00}, 4, 5, 1};
    ASSERT_TRUE(db_.setPool(pool, error)) << error.toStdString();
    EXPECT_EQ(db_.pool(pool.name, error), pool);

    std::vector<Bytes> issued;
    for (int i = 0; i < 3; ++i) {
        const auto take = db_.takeIdentity(pool.name, QStringLiteral("east"));
        ASSERT_EQ(take.status, RecordDatabase::TakeStatus::Taken) << take.error.toStdString();
        issued.push_back(take.value);
    }
    EXPECT_EQ(issued, (std::vector<Bytes>{{0xA0, 1, 2, 3, 4, 0xFE}, {0xA0, 1, 2, 3, 4, 0xFF}, {0xA0, 1, 2, 3, 5, 0x00}}));
    EXPECT_EQ(db_.takeIdentity(pool.name, QStringLiteral("east")).status, RecordDatabase::TakeStatus::Exhausted);
    EXPECT_EQ(db_.takeIdentity(QStringLiteral("other"), QStringLiteral("east")).status, RecordDatabase::TakeStatus::NoPool);

    // The range set again from its start passes over every value issued.
    ASSERT_TRUE(db_.setPool({pool.name, pool.next, {0xA0, 1, 2, 3, 5, 0x01}, 4, 5, 1}, error)) << error.toStdString();
    auto status = db_.poolStatus(pool.name, error);
    ASSERT_TRUE(status) << error.toStdString();
    EXPECT_EQ(status->next, (Bytes{0xA0, 1, 2, 3, 5, 0x01})) << "the status passes over them too";
    const auto again = db_.takeIdentity(pool.name, QStringLiteral("west"));
    ASSERT_EQ(again.status, RecordDatabase::TakeStatus::Taken) << again.error.toStdString();
    EXPECT_EQ(again.value, (Bytes{0xA0, 1, 2, 3, 5, 0x01}));
    EXPECT_EQ(db_.takeIdentity(pool.name, QStringLiteral("west")).status, RecordDatabase::TakeStatus::Exhausted);
    status = db_.poolStatus(pool.name, error);
    ASSERT_TRUE(status) << error.toStdString();
    EXPECT_TRUE(status->next.empty());

    // A range whose count leaves the counted bytes ends there too.
    const RecordDatabase::Pool top{QStringLiteral("top"), {0xFF, 0xFE}, {0xFF, 0xFF}, 1, 1, 2};
    ASSERT_TRUE(db_.setPool(top, error));
    EXPECT_EQ(db_.takeIdentity(top.name, QString()).value, (Bytes{0xFF, 0xFE}));
    EXPECT_EQ(db_.takeIdentity(top.name, QString()).status, RecordDatabase::TakeStatus::Exhausted);
}

// A pool another station holds locked (a connection hung mid-transaction)
// fails a take after the wait with the cause, instead of holding the line;
// once the lock goes, the value is taken as ever.
TEST_P(RecordDatabaseTest, TakeGivesUpOnAPoolHeldLockedElsewhere)
{
    QString error;
    const RecordDatabase::Pool pool{QStringLiteral("Line 7"), {0xA0, 1, 2, 3, 4, 0x00}, {0xA0, 1, 2, 3, 4, 0x09}, 4, 5, 1};
    ASSERT_TRUE(other().setPool(pool, error)) << error.toStdString();
    {
        QSqlDatabase holder = QSqlDatabase::addDatabase(server_ ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE"),
                                                        QStringLiteral("holder"));
        if (server_) {
            holder.setHostName(server_->socketFolder());
            holder.setUserName(PgServer::user());
            holder.setPassword(PgServer::password());
            holder.setDatabaseName(QStringLiteral("line"));
        } else {
            holder.setDatabaseName(target_);
        }
        ASSERT_TRUE(holder.open()) << holder.lastError().text().toStdString();
        QSqlQuery query(holder);
        for (const char *sql : server_ ? std::vector<const char *>{"BEGIN", "SELECT * FROM identity_pool FOR UPDATE"}
                                       : std::vector<const char *>{"BEGIN EXCLUSIVE"})
            ASSERT_TRUE(query.exec(QString::fromLatin1(sql))) << query.lastError().text().toStdString();

        const auto refused = RecordDatabase(target_, std::chrono::milliseconds(300)).takeIdentity(pool.name, QStringLiteral("east"));
        EXPECT_EQ(refused.status, RecordDatabase::TakeStatus::Error);
        EXPECT_TRUE(refused.error.contains(server_ ? QStringLiteral("lock timeout") : QStringLiteral("database is locked")))
            << refused.error.toStdString();
        ASSERT_TRUE(query.exec(QStringLiteral("ROLLBACK"))) << query.lastError().text().toStdString();
        query.finish();
        holder.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("holder"));
    const auto taken = other().takeIdentity(pool.name, QStringLiteral("east"));
    ASSERT_EQ(taken.status, RecordDatabase::TakeStatus::Taken) << taken.error.toStdString();
    EXPECT_EQ(taken.value, pool.next) << "the refused take reserved nothing";
}

TEST_P(RecordDatabaseTest, ConcurrentTakersNeverShareAValue)
{
    const RecordDatabase db_(target_);
    QString error;
    constexpr int RANGE = 120;
    ASSERT_TRUE(db_.setPool({QStringLiteral("p"), {0x10, 0x00}, {0x10, RANGE - 1}, 1, 1, 1}, error));
    constexpr int TAKERS = 6;
    std::vector<std::vector<Bytes>> taken(TAKERS);
    std::vector<int> exhausted(TAKERS, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < TAKERS; ++t)
        threads.emplace_back([&, t] {
            const RecordDatabase own = other();
            for (;;) {
                const auto take = own.takeIdentity(QStringLiteral("p"), QStringLiteral("s%1").arg(t));
                if (take.status != RecordDatabase::TakeStatus::Taken) {
                    exhausted[t] = take.status == RecordDatabase::TakeStatus::Exhausted;
                    return;
                }
                taken[t].push_back(take.value);
            }
        });
    for (std::thread &t : threads)
        t.join();
    std::set<Bytes> distinct;
    std::size_t count = 0;
    for (const auto &list : taken) {
        distinct.insert(list.begin(), list.end());
        count += list.size();
    }
    EXPECT_EQ(count, std::size_t(RANGE));
    EXPECT_EQ(distinct.size(), std::size_t(RANGE));
    EXPECT_EQ(std::count(exhausted.begin(), exhausted.end(), 1), TAKERS);
}

// Stations that start together on an empty database all make its tables.
// The clash is a race: a few rounds make missing it unlikely.
TEST_P(RecordDatabaseTest, StationsStartingAtOnceOnAnEmptyDatabaseAllWrite)
{
    constexpr int STATIONS = 8;
    // Qt's SQL globals come to be on the main thread, as in the tool.
    QSqlDatabase::drivers();
    for (int round = 0; round < 3; ++round) {
        const QString target = freshTarget(QStringLiteral("empty%1").arg(round));
        std::vector<QString> errors(STATIONS);
        std::vector<std::thread> threads;
        for (int t = 0; t < STATIONS; ++t)
            threads.emplace_back([&, t] {
                if (!RecordDatabase(target).add(sampleRecord(ProductionRecord::Result::Passed, t), errors[t])
                    && errors[t].isEmpty())
                    errors[t] = QStringLiteral("failed without a reason");
            });
        for (std::thread &t : threads)
            t.join();
        for (const QString &error : errors)
            EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        QString error;
        const auto all = RecordDatabase(target).records(std::nullopt, error);
        ASSERT_TRUE(all) << error.toStdString();
        EXPECT_EQ(all->size(), std::size_t(STATIONS));
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, RecordDatabaseTest, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const ::testing::TestParamInfo<Backend> &info) { return backendName(info.param); });

TEST(RecordDatabase, AdvanceFollowsTheMacRule)
{
    struct Case {
        Bytes value;
        int sidx, eidx, step;
        Bytes next;
        bool more;
    };
    const Case cases[] = {
        {{1, 2, 0xFF}, 1, 2, 1, {1, 3, 0x00}, true},
        {{1, 0xFF, 0xFF}, 1, 2, 1, {1, 0x00, 0x00}, false},  // the carry would reach a fixed byte
        {{1, 2, 3}, 0, 2, 0x10, {1, 2, 0x13}, true},
        {{1, 2, 3}, 0, 2, 0, {1, 2, 3}, false},
        {{1, 2, 3}, 1, 3, 1, {1, 2, 3}, false},  // beyond the value
    };
    for (const Case &c : cases) {
        Bytes value = c.value;
        EXPECT_EQ(RecordDatabase::advance(value, c.sidx, c.eidx, c.step), c.more);
        EXPECT_EQ(value, c.next);
    }
}

}  // namespace
