// The project's MAC counter a station's slots share: the next value is in
// the project file before a chip gets its own, and a value given back goes
// to the next chip.
#include "chip/read_back.h"
#include "project/json_project.h"
#include "station/station_identities.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

class ProjectMacsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        QFile file(projectFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"({"cur_chip": "VKR386x/VKR381x 256K", "project": {"name": "Macs", "mac": {"select": true,
                   "enable": true, "area": 1, "addr": 256, "len": 6, "data": [2, 0, 0, 0, 0, 1], "add": true,
                   "sidx": 5, "eidx": 5, "step": 1}}})");
        file.close();
        mac_.setSelect(true);
        mac_.setEnable(true);
        mac_.setAdd(true);
        ASSERT_TRUE(mac_.setSize(6) && mac_.setData(value(1)) && mac_.setSidx(5) && mac_.setEidx(5) && mac_.setStep(1));
    }
    QString projectFile() const { return dir_.filePath(QStringLiteral("p.json")); }
    // The next MAC the project file holds.
    Bytes kept() const
    {
        QFile file(projectFile());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        const auto json = nlohmann::json::parse(file.readAll().toStdString(), nullptr, false);
        return json["project"]["mac"]["data"].get<Bytes>();
    }
    static Bytes value(std::uint8_t last) { return {2, 0, 0, 0, 0, last}; }

    QTemporaryDir dir_;
    Mac mac_;
};

TEST_F(ProjectMacsTest, EachTakeKeepsTheNextValueFirst)
{
    ProjectMacs macs(mac_, projectFile());
    for (std::uint8_t last : {1, 2, 3}) {
        const RecordDatabase::Take take = macs.take();
        ASSERT_EQ(take.status, RecordDatabase::TakeStatus::Taken) << take.error.toStdString();
        EXPECT_EQ(take.value, value(last));
        EXPECT_EQ(kept(), value(last + 1));
    }
}

TEST_F(ProjectMacsTest, ValueGivenBackGoesToTheNextChipOnce)
{
    ProjectMacs macs(mac_, projectFile());
    const Bytes first = macs.take().value;
    const Bytes second = macs.take().value;
    macs.giveBack(first);
    macs.giveBack(first);            // once only
    macs.giveBack(value(9));         // never given out: not taken
    EXPECT_EQ(macs.take().value, first);
    EXPECT_EQ(macs.take().value, value(3));
    EXPECT_NE(second, first);
    EXPECT_EQ(kept(), value(4)) << "a value given back does not move the file back";
}

TEST_F(ProjectMacsTest, FileThatCannotBeWrittenGivesNoValue)
{
    ProjectMacs macs(mac_, dir_.filePath(QStringLiteral("gone/p.json")));
    const RecordDatabase::Take take = macs.take();
    EXPECT_EQ(take.status, RecordDatabase::TakeStatus::Error);
    EXPECT_TRUE(take.value.empty());
    EXPECT_EQ(macValue(macs.next()), value(1)) << "the value stays for a later take";
}

}  // namespace
