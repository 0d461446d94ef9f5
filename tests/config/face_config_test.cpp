/*
 * Checks that settings start from a fixed set of defaults, accept changes only to known keys, and
 * can be kept in a JSON file. A load lays the known top-level keys of the file over the current
 * values, or fails and leaves them alone. A save writes the whole table in a fixed order, and the
 * previous file stays in place when the write fails. The file tests share a fixture that gives
 * each test a fresh temporary directory.
 */
#include "config/face_config.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/resource.h>

namespace {

using Json = FaceConfig::Json;

// Compared byte for byte, so the key order, the indent of four spaces and the missing final
// newline are part of the expected format. A new or moved setting has to be changed here too.
const char *const kDefaultFile = R"({
    "language": 0,
    "rate": 5,
    "cfg_mode": 0,
    "triad_file": "",
    "pj_number": 0,
    "off_times": 100,
    "cur_chip": "VKR386x/VKR381x 512K",
    "cfg_file": "",
    "fun_sel": 0,
    "project": {
        "name": "VKR38xx Project",
        "program": {
            "er_full": false,
            "file": []
        },
        "mac": {
            "select": false,
            "enable": false,
            "area": 1,
            "addr": 3072,
            "len": 6,
            "data": [
                0,
                1,
                2,
                3,
                4,
                5,
                6
            ],
            "add": true,
            "sidx": 0,
            "eidx": 5,
            "step": 0
        },
        "triad": {
            "select": false,
            "enable": false,
            "sel": 0
        },
        "encrypt": {
            "select": false,
            "enable": false,
            "file": "",
            "hv_ignore": false
        },
        "rst": false,
        "mode": 0,
        "auto": false,
        "offline": {
            "enable": false,
            "times": 1000
        }
    },
    "verify_dld": false,
    "recent_files": []
})";

class FaceConfigFile : public ::testing::Test {
protected:
    QString path(const QString &name = "tool.temp") const { return dir.filePath(name); }

    void write(const QByteArray &text, const QString &name = "tool.temp") const
    {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    QByteArray read(const QString &name = "tool.temp") const
    {
        QFile file(path(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir dir;
};

TEST(FaceConfig, DefaultsAndAccess)
{
    FaceConfig cfg;
    EXPECT_EQ(cfg.getConfig({"language", "rate"}), (std::vector<Json>{0, 5}));
    // Values come in the order asked for, and an unknown key is left out rather than given as
    // null, so results cannot be matched to keys by position alone.
    EXPECT_EQ(cfg.getConfig({"rate", "nothing", "language"}), (std::vector<Json>{5, 0}));
    EXPECT_EQ(cfg.value<int>("off_times", -1), 100);
    EXPECT_EQ(cfg.value<std::string>("off_times", "wrong type"), "wrong type");
    EXPECT_EQ(cfg.value<int>("nothing", -1), -1);
    EXPECT_EQ(FaceConfig::fileName("vkr38xx download tool"), "vkr38xx download tool.temp");
}

TEST(FaceConfig, SetStoresKnownKeysOnly)
{
    FaceConfig cfg;
    EXPECT_FALSE(cfg.setConfig("colour", "red"));
    EXPECT_FALSE(cfg.setConfig({}));
    EXPECT_TRUE(cfg.getConfigValue("colour").is_null());

    // One known key is enough for true; the unknown one beside it is dropped without notice.
    EXPECT_TRUE(cfg.setConfig({{"colour", "red"}, {"rate", 7}, {"project", Json{{"name", "P"}}}}));
    EXPECT_EQ(cfg.getConfigValue("rate"), 7);
    EXPECT_EQ(cfg.getConfigValue("project"), (Json{{"name", "P"}})); // replaced whole
    EXPECT_EQ(cfg.dump().find("colour"), std::string::npos);

    EXPECT_TRUE(cfg.setConfig("language", nullptr));
    EXPECT_EQ(cfg.getConfig({"language", "rate"}), (std::vector<Json>{7})); // null gives nothing
}

TEST_F(FaceConfigFile, SaveWritesExactDefaultText)
{
    FaceConfig cfg;
    ASSERT_TRUE(cfg.saveToFile(path()));
    EXPECT_EQ(read(), QByteArray(kDefaultFile));
}

TEST_F(FaceConfigFile, LoadOverlaysKnownKeysAndDropsOthers)
{
    write(R"({"extra": {"a": 1}, "language": 1})");
    FaceConfig cfg;
    ASSERT_TRUE(cfg.loadFromFile(path()));
    EXPECT_EQ(cfg.getConfigValue("language"), 1);
    EXPECT_EQ(cfg.getConfigValue("rate"), 5);
    EXPECT_EQ(cfg.getConfigValue("project"), FaceConfig::defaults()["project"]);

    ASSERT_TRUE(cfg.saveToFile(path("out.temp")));
    const Json saved = Json::parse(read("out.temp").toStdString());
    // The twelve top-level keys of the defaults: a save writes all of them, though the loaded file
    // named only language among them.
    EXPECT_EQ(saved.size(), 12u);
    EXPECT_FALSE(saved.contains("extra"));
    EXPECT_EQ(saved.begin().key(), "language"); // table order, not file order
    EXPECT_EQ(saved["language"], 1);
}

TEST_F(FaceConfigFile, LoadedProjectReplacesDefaultProjectWhole)
{
    write(R"({"project": {"name": "A", "rst": true}})");
    FaceConfig cfg;
    ASSERT_TRUE(cfg.loadFromFile(path()));
    // Overlaying stops at the top level. A project loaded without mac stays without it, so code
    // that reads a loaded project cannot count on every default key.
    const Json project = cfg.getConfigValue("project");
    EXPECT_EQ(project, (Json{{"name", "A"}, {"rst", true}}));
    EXPECT_FALSE(project.contains("mac"));
}

TEST_F(FaceConfigFile, LoadFailuresChangeNothing)
{
    const struct {
        const char *what;
        const char *text; // nullptr: no file at all
    } cases[] = {
        {"missing file", nullptr},
        {"not JSON", "language = 1"},
        {"truncated", R"({"language": 1, "rate": )"},
        {"top level list", R"([{"language": 1}])"},
        {"unknown keys only", R"({"lang": 1})"},
        {"invalid UTF-8", "{\"cur_chip\": \"\xff\xfe\"}"},
    };
    for (const auto &c : cases) {
        QFile::remove(path());
        if (c.text)
            write(c.text);
        FaceConfig cfg;
        // A rate other than the default 5 shows up a failed load that resets the settings;
        // language 1 in the broken texts shows up one that applies a part.
        cfg.setConfig("rate", 2);
        const std::string before = cfg.dump();
        EXPECT_FALSE(cfg.loadFromFile(path())) << c.what;
        EXPECT_EQ(cfg.dump(), before) << c.what;
    }

    // Opening a FIFO for reading would wait for a writer for ever.
    QFile::remove(path());
    ASSERT_EQ(::mkfifo(path().toLocal8Bit().constData(), 0600), 0);
    FaceConfig cfg;
    EXPECT_FALSE(cfg.loadFromFile(path()));
    QFile::remove(path());
}

TEST_F(FaceConfigFile, NonAsciiIsEscapedAndReadsBack)
{
    const std::string name = "芯片 512K \u00e9";
    FaceConfig cfg;
    cfg.setConfig("cur_chip", name);
    ASSERT_TRUE(cfg.saveToFile(path()));
    const QByteArray text = read();
    // In a raw string the backslash and u stay as typed, so this looks for the escapes themselves,
    // while name above holds the real characters.
    EXPECT_TRUE(text.contains(R"("cur_chip": "\u82af\u7247 512K \u00e9")")) << text.toStdString();
    for (char ch : text)
        ASSERT_EQ(static_cast<unsigned char>(ch) & 0x80, 0) << "file is not pure ASCII";

    FaceConfig loaded;
    ASSERT_TRUE(loaded.loadFromFile(path()));
    EXPECT_EQ(loaded.getConfigValue("cur_chip"), name);
}

TEST_F(FaceConfigFile, InvalidUtf8TextStillSaves)
{
    FaceConfig cfg;
    // The byte 0xFF is never valid in UTF-8, and nlohmann's dump throws on it by default. The save
    // puts U+FFFD in its place, so the original byte cannot be read back.
    cfg.setConfig("triad_file", std::string("a\xff.txt"));
    ASSERT_TRUE(cfg.saveToFile(path()));
    EXPECT_TRUE(read().contains(R"("triad_file": "a\ufffd.txt")"));
}

TEST_F(FaceConfigFile, FailedSaveKeepsPreviousFile)
{
    const QByteArray old = R"({"language": 1})";
    write(old);
    FaceConfig cfg;

    // A file size limit below the settings text makes the write itself fail.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Going over the limit raises SIGXFSZ, which by default would end the test process; ignored,
    // it leaves the write failing with an error.
    const auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit goes down, since an unprivileged process cannot raise its hard limit
    // again. 64 bytes would hold the old text but not the settings.
    small.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool ok = cfg.saveToFile(path());
    // Restored before the checks, so that a test report written to a file, or a later test, does
    // not hit the limit.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous_handler);

    EXPECT_FALSE(ok);
    EXPECT_EQ(read(), old);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"tool.temp"}); // no temp left
}

TEST_F(FaceConfigFile, SaveIntoMissingFolderFails)
{
    FaceConfig cfg;
    EXPECT_FALSE(cfg.saveToFile(path("no/such/dir/tool.temp")));
}

} // namespace
