// The JSON project reader and writer that the command line and the window share.
#include "gol.h"
#include "project/json_project.h"
#include "project/key_file.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using Json = nlohmann::ordered_json;

// Gives each test an empty folder and a loaded Gol. File names in the tests are relative to that
// folder and go through path().
class JsonProjectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Loading must succeed before a project is read against gol; the assertion skips the test
        // body otherwise.
        ASSERT_TRUE(gol.init_load());
    }

    QString path(const QString &name) const { return dir.filePath(name); }

    // The file is closed when f leaves the scope, so its bytes are on disk before a loader opens
    // it.
    void writeFile(const QString &name, const QByteArray &text) const
    {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }

    // A JSON project file with the given [address, file] pairs, files named absolutely.
    void writeProject(const QString &name, const std::vector<std::pair<int, QString>> &programs)
    {
        // Starting from an explicit array keeps an empty program list as [] in the file, where a
        // default value would be null.
        Json pairs = Json::array();
        for (const auto &[address, file] : programs)
            pairs.push_back(Json::array({address, path(file).toStdString()}));
        Json file = {{"cur_chip", "VKR386x/VKR381x 256K"},
                     {"project", {{"name", "Line 3"}, {"program", {{"er_full", false}, {"file", pairs}}}, {"mode", 2}}}};
        writeFile(name, QByteArray::fromStdString(file.dump()));
    }

    QTemporaryDir dir;
    Gol gol{nullptr, std::make_shared<HidBackendRegistry>(nullptr)};
};

// A program that cannot be used does not fail the load. It is dropped from the project and
// reported, and the rest stays.
TEST_F(JsonProjectTest, ProgramsLeftOutAreListedWithTheirPlaceAndReason)
{
    writeFile(QStringLiteral("a.bin"), QByteArray(16, 1));
    writeFile(QStringLiteral("b.bin"), QByteArray(16, 2));
    // b.bin in the same 4 KiB sector as a.bin overlaps it once the chip aligns them.
    writeProject(QStringLiteral("p.json"), {{0, QStringLiteral("a.bin")}, {0x10, QStringLiteral("b.bin")},
                                            {0x8000, QStringLiteral("gone.bin")}});
    Project project;
    const ProjectFileLoad load = loadProjectFile(gol, path(QStringLiteral("p.json")), project);
    ASSERT_TRUE(load.ok) << load.error.toStdString();
    ASSERT_EQ(project.program.pg().size(), 1u);
    ASSERT_EQ(load.left_out.size(), 2u);
    // The index counts places in the file's own list, starting at 0, so it still fits after
    // earlier entries were dropped.
    EXPECT_EQ(load.left_out[0].index, 1u);
    EXPECT_EQ(load.left_out[0].file, path(QStringLiteral("b.bin")));
    EXPECT_EQ(load.left_out[0].address, 0x10);
    // loads tells the two reasons apart: b.bin could be read but had no room, gone.bin could not
    // be read at all.
    EXPECT_TRUE(load.left_out[0].loads);
    EXPECT_EQ(load.left_out[1].index, 2u);
    EXPECT_FALSE(load.left_out[1].loads);
    EXPECT_EQ(load.warnings.size(), 2);
}

TEST_F(JsonProjectTest, FailedLoadLeavesTheProjectAsItWas)
{
    writeFile(QStringLiteral("junk.json"), "{\"cur_chip\": \"VKR9999\", \"project\": {\"name\": \"x\"}}");
    Project project;
    // The name serves as a marker: the junk file carries the name "x", which would show up here if
    // the load wrote to the project before checking the chip.
    ASSERT_TRUE(project.name.setName(QStringLiteral("Kept")));
    const ProjectFileLoad load = loadProjectFile(gol, path(QStringLiteral("junk.json")), project);
    EXPECT_FALSE(load.ok);
    EXPECT_TRUE(load.error.contains(QLatin1String("VKR9999"))) << load.error.toStdString();
    EXPECT_EQ(project.name.getName(), QStringLiteral("Kept"));
}

TEST_F(JsonProjectTest, WrittenFileReadsBackTheSamePrograms)
{
    writeFile(QStringLiteral("a.bin"), QByteArray(100, 1));
    writeFile(QStringLiteral("b.bin"), QByteArray(300, 2));
    // 0x2000 lies two 4 KiB sectors above 0, so the 100 bytes of a.bin and the 300 of b.bin do not
    // clash and neither is left out.
    writeProject(QStringLiteral("p.json"), {{0, QStringLiteral("a.bin")}, {0x2000, QStringLiteral("b.bin")}});
    Project first;
    ASSERT_TRUE(loadProjectFile(gol, path(QStringLiteral("p.json")), first).ok);
    // Writing to a second file makes the next load depend on the writer's output alone, not on the
    // handwritten input.
    ASSERT_TRUE(saveJsonProjectFile(first, path(QStringLiteral("q.json"))));
    Project second;
    const ProjectFileLoad again = loadProjectFile(gol, path(QStringLiteral("q.json")), second);
    ASSERT_TRUE(again.ok) << again.error.toStdString();
    EXPECT_TRUE(again.warnings.isEmpty());
    EXPECT_EQ(second.getProjectDict(), first.getProjectDict());
}

// The strict reader takes a stored false as it is, and a save keeps it.
TEST_F(JsonProjectTest, EncryptedChipsDownloadedTooSurvivesSaveAndStrictLoad)
{
    KeyFileParams keys;
    keys.encrypt_key = Bytes(16, 7);
    ASSERT_TRUE(writeKeyFile(path(QStringLiteral("k.bin")), keys));
    writeFile(QStringLiteral("a.bin"), QByteArray(100, 1));
    Json file = {{"cur_chip", "VKR386x/VKR381x 256K"},
                 {"project",
                  {{"name", "Line 3"},
                   {"program", {{"er_full", false}, {"file", {{0, path(QStringLiteral("a.bin")).toStdString()}}}}},
                   {"encrypt", {{"select", true}, {"enable", true}, {"file", path(QStringLiteral("k.bin")).toStdString()},
                                {"hv_ignore", false}}},
                   {"mode", 2}}}};
    writeFile(QStringLiteral("p.json"), QByteArray::fromStdString(file.dump()));
    Project first;
    const ProjectFileLoad load = loadProjectFile(gol, path(QStringLiteral("p.json")), first, {.strict = true});
    ASSERT_TRUE(load.ok) << load.error.toStdString();
    EXPECT_FALSE(first.encrypt.getIgn());
    ASSERT_TRUE(saveJsonProjectFile(first, path(QStringLiteral("q.json"))));
    Project second;
    ASSERT_TRUE(loadProjectFile(gol, path(QStringLiteral("q.json")), second, {.strict = true}).ok);
    EXPECT_FALSE(second.encrypt.getIgn());
}

TEST_F(JsonProjectTest, StoredMacChangesOnlyTheValueAndNeverAReadOnlyFile)
{
    const Json file = {{"cur_chip", "VKR386x/VKR381x 256K"},
                       {"project", {{"name", "Line 3"}, {"mac", {{"select", true}, {"data", {1, 2, 3}}}}, {"mode", 2}}}};
    writeFile(QStringLiteral("p.json"), QByteArray::fromStdString(file.dump()));
    // Opens the file anew on each call, so every comparison sees what is on disk at that moment.
    const auto read = [&] {
        QFile f(path(QStringLiteral("p.json")));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    };
    QString error;
    ASSERT_TRUE(storeMacValue(path(QStringLiteral("p.json")), Bytes{1, 2, 4}, error)) << error.toStdString();
    // The expectation is the original with one value replaced, so a lost or altered field
    // elsewhere fails the test. With ordered_json a changed key order does too.
    Json expected = file;
    expected["project"]["mac"]["data"] = {1, 2, 4};
    EXPECT_EQ(Json::parse(read().toStdString()), expected);

    // Marked read-only, the file is left alone even where the system would allow the write.
    const QByteArray before = read();
    ASSERT_TRUE(QFile::setPermissions(path(QStringLiteral("p.json")), QFileDevice::ReadOwner | QFileDevice::ReadGroup));
    // The new value differs from the stored one in its last byte, so a write that slipped through
    // would be visible in the byte comparison below.
    EXPECT_FALSE(storeMacValue(path(QStringLiteral("p.json")), Bytes{1, 2, 5}, error));
    EXPECT_TRUE(error.endsWith(QStringLiteral("is read-only"))) << error.toStdString();
    EXPECT_EQ(read(), before);
}

} // namespace
