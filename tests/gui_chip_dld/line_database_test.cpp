// The window on a production line: its MAC values come from the line's
// identity pool and every run leaves its record, in an SQLite file the
// tool settings name.
#include "mac_window.h"

#include "record/record_database.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTimer>

namespace {

constexpr std::size_t PROGRAM_SIZE = 4096;
const Bytes POOL_FIRST{0xA0, 0x01, 0x02, 0x03, 0x05, 0x10};
const Bytes POOL_LAST{0xA0, 0x01, 0x02, 0x03, 0x05, 0x11};
const QString STATION = QStringLiteral("bench-3");

// The MAC project with one program from a file in the working directory.
nlohmann::ordered_json programProject(bool mac_on = true)
{
    nlohmann::ordered_json project = macProject();
    project["program"] = {{"er_full", false}, {"file", nlohmann::ordered_json::array({{0, "app.bin"}})}};
    project["mac"]["enable"] = mac_on;
    return project;
}

class LineDatabase : public MacWindowTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(MacWindowTest::SetUp());
        options.serial = "BENCH-7";
        QFile program(dir.filePath(QStringLiteral("app.bin")));
        ASSERT_TRUE(program.open(QIODevice::WriteOnly));
        const Bytes data = pattern(PROGRAM_SIZE, 9);
        program.write(reinterpret_cast<const char *>(data.data()), qint64(data.size()));
    }

    // Names the database in the user's tool settings, as an operator would;
    // made first unless it is to be missing.
    void useDatabase(const QString &path, bool made = true) const
    {
        QString error;
        if (made) {
            ASSERT_TRUE(RecordDatabase(path).create(error)) << error.toStdString();
        }
        QFile file(dir.filePath(QStringLiteral("tool.json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const nlohmann::json settings{{ToolSettings::RECORD_DATABASE_KEY, path.toStdString()},
                                      {ToolSettings::STATION_NAME_KEY, STATION.toStdString()}};
        file.write(QByteArray::fromStdString(settings.dump()));
    }

    // A pool of two values for the project, counted as the project's MAC option counts.
    void makePool() const
    {
        QString error;
        ASSERT_TRUE(database.create(error) && database.setPool({QStringLiteral("Line A"), POOL_FIRST, POOL_LAST, 3, 5, 1}, error))
            << error.toStdString();
    }

    std::vector<ProductionRecord> records() const
    {
        QString error;
        const auto list = database.records(std::nullopt, error);
        EXPECT_TRUE(list) << error.toStdString();
        return list.value_or(std::vector<ProductionRecord>{});
    }

    // Whether the log shows the text, in the failure colour.
    bool isRedLine(const QString &text) const
    {
        const QString html = child<QPlainTextEdit>("logPEdit")->document()->toHtml();
        const qsizetype at = html.indexOf(text.toHtmlEscaped());
        const qsizetype span = at >= 0 ? html.lastIndexOf(QStringLiteral("<span"), at) : -1;
        return span >= 0 && html.mid(span, at - span).contains(QStringLiteral("#c80000"));
    }

    Bytes chipProgram() const { return slice(state().chip.flash(), 0, PROGRAM_SIZE); }
    Bytes projectMac() const { return gol->cur_project->mac.getData(); }

    const QString db_path = dir.filePath(QStringLiteral("line.db"));
    const RecordDatabase database{db_path};
};

class PoolInMode : public LineDatabase, public ::testing::WithParamInterface<bool> {};

TEST_P(PoolInMode, TwoChipsTakeTwoPoolValuesAndTheUsedUpPoolWritesNothing)
{
    const bool file_project = GetParam();
    ASSERT_NO_FATAL_FAILURE(makePool());
    ASSERT_NO_FATAL_FAILURE(useDatabase(db_path));
    ASSERT_NO_FATAL_FAILURE(startOn(file_project, programProject()));
    // The read-back compares the chip with the pool's value, not the project's.
    gol->face_cfg.setConfig("verify_dld", true);

    EXPECT_EQ(run(), success) << logText().toStdString();
    EXPECT_TRUE(logText().contains(QStringLiteral("Read back the chip and verify")));
    EXPECT_EQ(chipMac(), POOL_FIRST);
    EXPECT_EQ(chipProgram(), pattern(PROGRAM_SIZE, 9));
    nextChip();
    EXPECT_EQ(run(), success) << logText().toStdString();
    EXPECT_EQ(chipMac(), POOL_LAST);
    // The pool counts, not the project: its own value is kept as it was.
    EXPECT_EQ(projectMac(), FIRST_MAC);
    if (file_project) {
        EXPECT_EQ(macInProjectFile(), FIRST_MAC);
    }

    nextChip();
    EXPECT_EQ(run(), failure);
    EXPECT_TRUE(isRedLine(QStringLiteral("Nothing was downloaded: the MAC range of the pool \"Line A\" is used up")))
        << logText().toStdString();
    EXPECT_EQ(chipMac(), Bytes(FIRST_MAC.size(), 0xFF));
    EXPECT_EQ(chipProgram(), Bytes(PROGRAM_SIZE, 0xFF));
    EXPECT_EQ(projectMac(), FIRST_MAC);

    const std::vector<ProductionRecord> list = records();
    ASSERT_EQ(list.size(), 3u);
    for (std::size_t i = 0; i < 2; ++i) {
        const ProductionRecord &r = list[i];
        EXPECT_EQ(r.result, ProductionRecord::Result::Passed);
        EXPECT_TRUE(r.failed_step.isEmpty());
        EXPECT_EQ(r.mac, i == 0 ? POOL_FIRST : POOL_LAST);
        EXPECT_EQ(r.station, STATION);
        EXPECT_EQ(r.project, QStringLiteral("Line A"));
        EXPECT_EQ(r.chip, gol->cur_project->chip_name);
        EXPECT_EQ(r.mode, DLD_CHIP);
        EXPECT_EQ(r.tool_version, gol->version.calcVersionStr());
        EXPECT_EQ(r.programmer_path, QString::fromStdString(gol->kestrel.kestrel.dev().path()));
        EXPECT_EQ(r.programmer_serial, QStringLiteral("BENCH-7"));
        EXPECT_FALSE(r.programmer_firmware.isEmpty());
        ASSERT_EQ(r.programs.size(), 1u);
        EXPECT_EQ(r.programs[0].address, 0u);
        EXPECT_EQ(r.programs[0].size, PROGRAM_SIZE);
        EXPECT_EQ(r.programs[0].crc32, gol->cur_project->program.pg()[0].crc32());
    }
    // The run that found the range used up is on record too, without a MAC.
    EXPECT_EQ(list[2].result, ProductionRecord::Result::Failed);
    EXPECT_TRUE(list[2].mac.empty());
    EXPECT_FALSE(list[2].failed_step.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(EditAndFileProject, PoolInMode, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? std::string("FileProject") : std::string("EditProject");
                         });

// Another station holds the database's write lock: the run waits for it on
// its own thread while the window goes on answering, then takes its value.
TEST_F(LineDatabase, RunWaitingForTheDatabaseLeavesTheWindowAnswering)
{
    ASSERT_NO_FATAL_FAILURE(makePool());
    ASSERT_NO_FATAL_FAILURE(useDatabase(db_path));
    ASSERT_NO_FATAL_FAILURE(startOn(false, programProject()));
    {
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other_station"));
        other.setDatabaseName(db_path);
        ASSERT_TRUE(other.open());
        QSqlQuery lock(other);
        ASSERT_TRUE(lock.exec(QStringLiteral("BEGIN IMMEDIATE")));

        click("runCtrlBt");
        bool answered = false;
        QTimer::singleShot(0, window, [&] { answered = true; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return answered; }, 2000));
        EXPECT_TRUE(window->runCtrl().isBusy());
        EXPECT_EQ(chipMac(), Bytes(FIRST_MAC.size(), 0xFF));

        ASSERT_TRUE(lock.exec(QStringLiteral("ROLLBACK")));
        other.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("other_station"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window->runCtrl().isBusy() && !resultText().isEmpty(); }, 10000));
    EXPECT_EQ(resultText(), success) << logText().toStdString();
    EXPECT_EQ(chipMac(), POOL_FIRST);
}

TEST_F(LineDatabase, ProjectWithoutPoolKeepsItsOwnDurableAdvanceAndIsRecorded)
{
    ASSERT_NO_FATAL_FAILURE(useDatabase(db_path));
    ASSERT_NO_FATAL_FAILURE(startOn(true, programProject()));
    EXPECT_EQ(run(), success) << logText().toStdString();
    EXPECT_EQ(chipMac(), FIRST_MAC);
    EXPECT_EQ(macInProjectFile(), SECOND_MAC);
    const std::vector<ProductionRecord> list = records();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].mac, FIRST_MAC);
    EXPECT_EQ(list[0].result, ProductionRecord::Result::Passed);
}

// A database the station cannot write to: with a MAC the run cannot know
// whether the line has a pool, so it sends nothing; without one the chip is
// programmed, but a chip the line has no record of is not a passed chip.
TEST_F(LineDatabase, UnwritableDatabaseFailsTheRun)
{
    struct Case {
        bool mac_on;
        const char *line;
        bool programmed;
    };
    const Case cases[] = {
        {true, "Nothing was downloaded: no MAC from ", false},
        {false, "The production record could not be written: ", true},
    };
    const QString nowhere = dir.filePath(QStringLiteral("missing/folder/line.db"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        ASSERT_NO_FATAL_FAILURE(useDatabase(nowhere, false));
        ASSERT_NO_FATAL_FAILURE(startOn(false, programProject(c.mac_on)));
        EXPECT_EQ(run(), failure);
        EXPECT_TRUE(isRedLine(QString::fromLatin1(c.line) + nowhere)) << logText().toStdString();
        EXPECT_EQ(chipProgram(), c.programmed ? pattern(PROGRAM_SIZE, 9) : Bytes(PROGRAM_SIZE, 0xFF));
        EXPECT_EQ(chipMac(), Bytes(FIRST_MAC.size(), 0xFF));
        // Nothing was sent with that MAC, so the project still has it.
        EXPECT_EQ(projectMac(), FIRST_MAC);
        // The next case starts a new tool on a new programmer.
        ASSERT_TRUE(settle());
        main->close();
        main.reset();
        gol.reset();
    }
}

}  // namespace
