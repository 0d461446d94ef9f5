// JSON text nesting deeper than the tool's limit is refused before parsing,
// by the helper and by every reader of JSON files and lines.
#include "config/face_config.h"
#include "fun/json_text.h"
#include "gol.h"
#include "kestrel/link_socket_backend.h"
#include "project/json_project.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <string>

namespace {

// Wraps inner in depth pairs of brackets, so nested(2) gives "[[1]]" and the deepest level equals
// depth. An outer array or object written around the result adds one more.
std::string nested(int depth, const std::string &inner = "1")
{
    return std::string(std::size_t(depth), '[') + inner + std::string(std::size_t(depth), ']');
}

// Deep enough to overflow the stack of any recursive walk over the value.
constexpr int HOSTILE_DEPTH = 200000;

TEST(JsonText, NestingIsCountedOutsideStringsOnly)
{
    // What counts is the greatest number of levels open at once. Two siblings of
    // JSON_NESTING_LIMIT - 1 inside one array peak at the limit and pass, while a pair of
    // backslashes closes its string normally, so the brackets after it do count and reach the
    // limit plus one.
    const struct {
        const char *what;
        std::string text;
        bool within;
    } cases[] = {
        {"at the limit", nested(JSON_NESTING_LIMIT), true},
        {"one level more", nested(JSON_NESTING_LIMIT + 1), false},
        {"objects count too", "{\"a\":" + nested(JSON_NESTING_LIMIT - 1) + "}", true},
        {"objects count too, one more", "{\"a\":{\"b\":" + nested(JSON_NESTING_LIMIT - 1) + "}}", false},
        {"brackets in a string", "[\"" + std::string(100, '[') + "\"]", true},
        {"escaped quote keeps the string open", "[\"\\\"" + std::string(100, '{') + "\"]", true},
        {"escaped backslash ends before the quote", "[\"\\\\\"," + nested(JSON_NESTING_LIMIT) + "]", false},
        {"siblings do not add up", "[" + nested(JSON_NESTING_LIMIT - 1) + "," + nested(JSON_NESTING_LIMIT - 1) + "]",
         true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isJsonNestingWithin(c.text), c.within) << c.what;

    // Text that is too deep and text that is malformed give the same discarded value instead of an
    // exception, so callers need a single check for both.
    EXPECT_TRUE(parseJsonText<nlohmann::json>(nested(3)).is_array());
    EXPECT_TRUE(parseJsonText<nlohmann::json>(nested(JSON_NESTING_LIMIT + 1)).is_discarded());
    EXPECT_TRUE(parseJsonText<nlohmann::json>("[1,").is_discarded());
}

class HostileJsonFiles : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // Returns the full path of the written file. It uses EXPECT because ASSERT works only in
    // functions returning void. Closing happens when f goes out of scope, so the data is on disk
    // before the caller opens the path.
    QString write(const QString &name, const std::string &text) const
    {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.data(), qint64(text.size()));
        return f.fileName();
    }

    QTemporaryDir dir;
};

TEST_F(HostileJsonFiles, DeepSettingsFileCountsAsUnreadable)
{
    // The valid language setting stands before the deep value, so a loader that applied fields as
    // it went would alter cfg and the dump comparison would show it.
    const QString path = write("s.temp", "{\"language\": 1, \"project\": " + nested(HOSTILE_DEPTH) + "}");
    FaceConfig cfg;
    const std::string defaults = cfg.dump();
    EXPECT_FALSE(cfg.loadFromFile(path));
    EXPECT_EQ(cfg.dump(), defaults);
}

TEST_F(HostileJsonFiles, DeepJsonProjectFileGivesTheLoadError)
{
    // The brackets are balanced and the deep value sits under project, so depth is the only thing
    // that makes this text unreadable as JSON. The load must report an error text rather than
    // merely return false.
    const QString path = write("p.json", "{\"cur_chip\": \"VKR386x/VKR381x 256K\", \"project\": {\"name\": \"x\", \"mac\": "
                                             + nested(HOSTILE_DEPTH) + "}}");
    Gol gol{nullptr, std::make_shared<HidBackendRegistry>(nullptr)};
    ASSERT_TRUE(gol.init_load());
    Project project;
    const ProjectFileLoad load = loadProjectFile(gol, path, project);
    EXPECT_FALSE(load.ok);
    EXPECT_TRUE(load.error.contains(QLatin1String("not a JSON project file"))) << load.error.toStdString();
}

TEST(HostileJsonLine, DeepDescriptorIsNoDevice)
{
    // Both ids are present and the JSON is well formed; the serial is a string buried in 2000
    // arrays. The result has to be empty, with no descriptor built from the ids alone.
    const std::string line = R"({"vendor_id": 1, "product_id": 2, "serial": )" + nested(2000, "\"s\"") + "}";
    EXPECT_FALSE(LinkSocketBackend::parseDescriptor(line, "/tmp/x.sock"));
}

}  // namespace
