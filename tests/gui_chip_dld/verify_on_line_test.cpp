// The read-back on a production line: the chip's MAC comes from the line's
// pool, and a run the read-back fails is on record with that step.
#include "mac_window.h"

#include "kestrel/kestrel2_codes.h"
#include "record/record_database.h"

#include <QAction>

namespace {

// The pool holds just two values, 10 and 11 in the last byte, one for each run below. Both differ
// from the project's own FIRST_MAC, so a match shows which source was used.
const Bytes POOL_FIRST{0xA0, 0x01, 0x02, 0x03, 0x05, 0x10};
const Bytes POOL_LAST{0xA0, 0x01, 0x02, 0x03, 0x05, 0x11};
constexpr std::size_t PROGRAM_SIZE = 4096;

class VerifyOnLine : public MacWindowTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(MacWindowTest::SetUp());
        QFile program(dir.filePath(QStringLiteral("app.bin")));
        ASSERT_TRUE(program.open(QIODevice::WriteOnly));
        const Bytes data = pattern(PROGRAM_SIZE, 9);
        program.write(reinterpret_cast<const char *>(data.data()), qint64(data.size()));
        program.close();
        QString error;
        ASSERT_TRUE(database.create(error) && database.setPool({QStringLiteral("Line A"), POOL_FIRST, POOL_LAST, 3, 5, 1}, error))
            << error.toStdString();
        QFile tool(dir.filePath(QStringLiteral("tool.json")));
        ASSERT_TRUE(tool.open(QIODevice::WriteOnly));
        tool.write(QByteArray::fromStdString(
            nlohmann::json{{ToolSettings::RECORD_DATABASE_KEY, db_path.toStdString()},
                           {ToolSettings::STATION_NAME_KEY, "bench-1"}}
                .dump()));
    }
    QString macLine() const
    {
        for (const QString &line : logLines())
            if (line.startsWith(QStringLiteral("MAC [")))
                return line;
        return {};
    }

    const QString db_path = dir.filePath(QStringLiteral("line.db"));
    // Initialised from db_path, so it has to stay declared after it: members are set up in order
    // of declaration.
    const RecordDatabase database{db_path};
};

TEST_F(VerifyOnLine, ComparesThePoolsValueAndRecordsTheFailedReadBack)
{
    nlohmann::ordered_json project = macProject();
    project["program"] = {{"er_full", false}, {"file", nlohmann::ordered_json::array({{0, "app.bin"}})}};
    ASSERT_NO_FATAL_FAILURE(startOn(false, project));
    QAction *verify = main->findChild<QAction *>(QStringLiteral("action_verify_dld"));
    ASSERT_NE(verify, nullptr);
    verify->trigger();

    EXPECT_EQ(run(), success) << logText().toStdString();
    QCoreApplication::processEvents();
    EXPECT_EQ(macLine(), QStringLiteral("MAC [INFO 0x000100 - 0x6]: A0 01 02 03 05 10 matches"));

    // The next chip loses its program as the read-back starts.
    nextChip();
    prog->setCommandHook([](std::uint8_t code, const Bytes &data, sim::SimState &s) {
        if (code == READ_DATA_START_CMD && data.size() >= 9 && data[0] == GET_CHIP_FUN && data[8] == READ_CHIP)
            s.chip.eraseSectors(0, PROGRAM_SIZE);
    });
    EXPECT_EQ(run(), failure);
    prog->setCommandHook({});
    QCoreApplication::processEvents();
    EXPECT_EQ(macLine(), QStringLiteral("MAC [INFO 0x000100 - 0x6]: A0 01 02 03 05 11 matches"));

    QString error;
    const auto list = database.records(std::nullopt, error);
    ASSERT_TRUE(list) << error.toStdString();
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[0].result, ProductionRecord::Result::Passed);
    EXPECT_EQ((*list)[1].result, ProductionRecord::Result::Failed);
    EXPECT_EQ((*list)[1].failed_step, QStringLiteral("Read back the chip and verify"));
    EXPECT_EQ((*list)[1].verify, ProductionRecord::Verify::Differs);
    EXPECT_EQ((*list)[1].mac, POOL_LAST);
    EXPECT_EQ((*list)[1].identity, ProductionRecord::Identity::Used);
    EXPECT_EQ((*list)[0].verify, ProductionRecord::Verify::Matches);
}

}  // namespace
