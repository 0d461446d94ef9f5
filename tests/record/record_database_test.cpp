// The line's database on a real SQLite file: records read back as written,
// identities issued once however many takers share the file.
#include "record/record_database.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>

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

class RecordDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    QString file() const { return dir_.filePath(QStringLiteral("line.db")); }

    QTemporaryDir dir_;
    RecordDatabase db_{dir_.filePath(QStringLiteral("line.db"))};
};

TEST_F(RecordDatabaseTest, RecordsReadBackAsWrittenOldestFirst)
{
    const std::vector<ProductionRecord> written{sampleRecord(ProductionRecord::Result::Failed, 2),
                                                sampleRecord(ProductionRecord::Result::Passed, 1),
                                                sampleRecord(ProductionRecord::Result::Stopped, 3)};
    QString error;
    for (const ProductionRecord &r : written)
        ASSERT_TRUE(db_.add(r, error)) << error.toStdString();

    // Another connection, as another process would open it.
    const auto all = RecordDatabase(file()).records(std::nullopt, error);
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

TEST_F(RecordDatabaseTest, UnwritableDatabaseSaysWhy)
{
    const RecordDatabase nowhere(dir_.filePath(QStringLiteral("missing/folder/line.db")));
    QString error;
    EXPECT_FALSE(nowhere.add(sampleRecord(ProductionRecord::Result::Passed, 0), error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(nowhere.records(std::nullopt, error));
}

TEST_F(RecordDatabaseTest, PoolIssuesEachValueOnceThenIsExhausted)
{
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

    // A range whose count leaves the counted bytes ends there too.
    const RecordDatabase::Pool top{QStringLiteral("top"), {0xFF, 0xFE}, {0xFF, 0xFF}, 1, 1, 2};
    ASSERT_TRUE(db_.setPool(top, error));
    EXPECT_EQ(db_.takeIdentity(top.name, QString()).value, (Bytes{0xFF, 0xFE}));
    EXPECT_EQ(db_.takeIdentity(top.name, QString()).status, RecordDatabase::TakeStatus::Exhausted);
}

TEST_F(RecordDatabaseTest, ConcurrentTakersNeverShareAValue)
{
    QString error;
    constexpr int RANGE = 120;
    ASSERT_TRUE(db_.setPool({QStringLiteral("p"), {0x10, 0x00}, {0x10, RANGE - 1}, 1, 1, 1}, error));
    constexpr int TAKERS = 6;
    std::vector<std::vector<Bytes>> taken(TAKERS);
    std::vector<int> exhausted(TAKERS, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < TAKERS; ++t)
        threads.emplace_back([&, t] {
            const RecordDatabase own(file());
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

TEST(RecordDatabase, ShownTargetNeverCarriesThePassword)
{
    EXPECT_EQ(RecordDatabase::shownTarget(QStringLiteral("/var/line.db")), QStringLiteral("/var/line.db"));
    const QString shown = RecordDatabase::shownTarget(QStringLiteral("postgresql://line:s3cret@db.example:5432/line"));
    EXPECT_FALSE(shown.contains(QStringLiteral("s3cret")));
    EXPECT_TRUE(shown.contains(QStringLiteral("line@db.example:5432/line")));
    EXPECT_FALSE(RecordDatabase::shownTarget(QStringLiteral("postgresql://line@/line?host=/tmp&password=s3cret"))
                     .contains(QStringLiteral("s3cret")));
}

}  // namespace
