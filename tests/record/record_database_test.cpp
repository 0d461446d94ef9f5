// The line's database on a real SQLite file and on a real PostgreSQL server
// of the test's own: records read back as written, identities issued once
// however many takers share the database.
#include "record/record_database.h"

#include "support/pg_server.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSqlDatabase>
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
    r.programs = {{0x0, 0x2000, 0xDEADBEEF}, {0x8000, 0x400, std::uint32_t(seed)}};
    r.mode = seed % 3;
    r.result = result;
    if (result == ProductionRecord::Result::Passed) {
        r.mac = {0xA0, 1, 2, 3, 4, std::uint8_t(seed)};
        r.triad_slots = {1, 3};
        r.encrypted = true;
    } else {
        r.failed_step = QStringLiteral("Erase KESTREL project program prestore");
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
            target_ = dir_.filePath(QStringLiteral("line.db"));
            return;
        }
        QString error;
        server_ = PgServer::start(error);
        ASSERT_TRUE(server_) << error.toStdString();
        target_ = freshTarget(QStringLiteral("line"));
    }
    // A new empty database on the same backend.
    QString freshTarget(const QString &name) const
    {
        if (!server_)
            return dir_.filePath(name + QStringLiteral(".db"));
        QString error;
        EXPECT_TRUE(server_->createDatabase(name, error)) << error.toStdString();
        return server_->url(name);
    }
    // Another connection, as another process would open it.
    RecordDatabase other() const { return RecordDatabase(target_); }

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
}

TEST_P(RecordDatabaseTest, UnreachableDatabaseSaysWhyWithoutThePassword)
{
    QStringList targets;
    if (GetParam() == Backend::Sqlite) {
        targets << dir_.filePath(QStringLiteral("missing/folder/line.db"));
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
    const auto again = db_.takeIdentity(pool.name, QStringLiteral("west"));
    ASSERT_EQ(again.status, RecordDatabase::TakeStatus::Taken) << again.error.toStdString();
    EXPECT_EQ(again.value, (Bytes{0xA0, 1, 2, 3, 5, 0x01}));
    EXPECT_EQ(db_.takeIdentity(pool.name, QStringLiteral("west")).status, RecordDatabase::TakeStatus::Exhausted);

    // A range whose count leaves the counted bytes ends there too.
    const RecordDatabase::Pool top{QStringLiteral("top"), {0xFF, 0xFE}, {0xFF, 0xFF}, 1, 1, 2};
    ASSERT_TRUE(db_.setPool(top, error));
    EXPECT_EQ(db_.takeIdentity(top.name, QString()).value, (Bytes{0xFF, 0xFE}));
    EXPECT_EQ(db_.takeIdentity(top.name, QString()).status, RecordDatabase::TakeStatus::Exhausted);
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
