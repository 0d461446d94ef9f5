/*
 * Checks how ToolSettings keeps passwords and other keys, writes them to a JSON file and takes
 * them back. Each test works in a fresh temporary folder with its own settings object. A typical
 * test changes that object, passes it through saveToFile or loadFromFile, and then asks
 * verifyPassword, value or the file itself. A refused load has to leave the passwords as they
 * were, while a missing file counts as a first run and brings the factory values.
 */
#include "config/tool_settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using Kind = ToolSettings::PasswordKind;

class ToolSettingsTest : public ::testing::Test {
protected:
    // The default name lies in a subfolder that does not exist yet, so saving there also checks
    // that the folder is created. Tests that use writeFile pass a flat name, because writeFile
    // makes no folder.
    QString path(const QString &name = QStringLiteral("cfg/tool_settings.json")) const { return dir.filePath(name); }
    // A failed ASSERT leaves only this helper, not the test that called it; the test then goes on
    // and fails at its own checks.
    void writeFile(const QString &file, const QByteArray &text) const
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(text);
    }
    QByteArray readFile(const QString &file) const
    {
        QFile in(file);
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }

    QTemporaryDir dir;
    // Argon2id is slow on purpose at normal cost. The minimum cost keeps the many hashes made here
    // quick.
    ToolSettings settings{ToolSettings::minimumCost()};
};

// The factory passwords hold until one is set; only their hashes are kept.
TEST_F(ToolSettingsTest, DefaultPasswordsAreTheFactoryOnes)
{
    struct Case {
        Kind kind;
        const char *entry;
        bool ignore_case;
        bool ok;
    };
    // Each kind has its own password: the dialog's is refused for the tool functions although the
    // other one begins with it. Other letter case passes only with ignore_case, and an empty entry
    // is refused.
    const Case cases[] = {
        {Kind::ToolFunctions, "SOLVERA274", false, true},  {Kind::ToolFunctions, "solvera274", false, false},
        {Kind::ToolFunctions, "sOlVeRa274", true, true},   {Kind::ToolFunctions, "SOLVERA", false, false},
        {Kind::PasswordDialog, "SOLVERA", false, true},    {Kind::PasswordDialog, "Solvera", false, false},
        {Kind::PasswordDialog, "solvera", true, true},     {Kind::PasswordDialog, "", false, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(settings.verifyPassword(c.kind, QString::fromUtf8(c.entry), c.ignore_case), c.ok)
            << c.entry << " ignore_case=" << c.ignore_case;
    EXPECT_TRUE(settings.isDefaultPassword(Kind::ToolFunctions));
    EXPECT_TRUE(settings.isDefaultPassword(Kind::PasswordDialog));
}

TEST_F(ToolSettingsTest, SetPasswordIsSavedAsHashesAndSurvivesReload)
{
    // The ß lies outside ASCII, so the round trip also covers the encoding and the case folding of
    // such letters.
    ASSERT_TRUE(settings.setPassword(Kind::ToolFunctions, QStringLiteral("Straße-9")));
    // An empty password is refused and must leave the factory one in force, which is checked after
    // the reload.
    EXPECT_FALSE(settings.setPassword(Kind::PasswordDialog, QString()));
    settings.setValue("update_host", "updates.example.test");
    QString error;
    ASSERT_TRUE(settings.saveToFile(path(), &error)) << error.toStdString();

    const QByteArray text = readFile(path());
    // Only the ASCII start of the password is searched for, so the check holds however the ß would
    // have been written in JSON.
    EXPECT_FALSE(text.contains("Stra")) << text.constData();
    EXPECT_TRUE(text.contains("$argon2id$")) << text.constData();
    EXPECT_EQ(QFileInfo(path()).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);

    // A second object is loaded, so whatever it knows came from the file and not from memory.
    ToolSettings loaded{ToolSettings::minimumCost()};
    ASSERT_TRUE(loaded.loadFromFile(path(), &error)) << error.toStdString();
    EXPECT_TRUE(loaded.verifyPassword(Kind::ToolFunctions, QStringLiteral("Straße-9")));
    // The case change fails against the exact hash, while the next check passes because
    // ignore_case compares the folded form, in which both spellings are equal.
    EXPECT_FALSE(loaded.verifyPassword(Kind::ToolFunctions, QStringLiteral("straße-9")));
    EXPECT_TRUE(loaded.verifyPassword(Kind::ToolFunctions, QStringLiteral("sTRAßE-9"), true));
    EXPECT_FALSE(loaded.verifyPassword(Kind::ToolFunctions, QStringLiteral("SOLVERA274")));
    EXPECT_FALSE(loaded.isDefaultPassword(Kind::ToolFunctions));
    // The other password and keys of other parts are untouched.
    EXPECT_TRUE(loaded.verifyPassword(Kind::PasswordDialog, QStringLiteral("SOLVERA")));
    EXPECT_EQ(loaded.value("update_host"), "updates.example.test");
    EXPECT_TRUE(loaded.value("station").is_null());
}

// Password hashes are never readable by others, not even for a moment: the
// file is made owner-only before its first byte, whatever the umask.
TEST_F(ToolSettingsTest, FileIsOwnerOnlyFromItsFirstByte)
{
    // A umask of 0 removes no permission bits, so the mode seen later is the one the save asked
    // for. The umask belongs to the whole process and is put back before the first assertion that
    // could leave the test after the save.
    const mode_t old_umask = umask(0);
    ASSERT_TRUE(settings.setPassword(Kind::PasswordDialog, QStringLiteral("line-7")));
    QString error;
    const bool saved = settings.saveToFile(path(), &error);
    umask(old_umask);
    ASSERT_TRUE(saved) << error.toStdString();
    struct stat st {};
    ASSERT_EQ(stat(QFile::encodeName(path()).constData(), &st), 0);
    // The mask 07777 takes in the setuid, setgid and sticky bits as well, so the mode must be
    // exactly read and write for the owner.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // Nothing else was ever put beside it.
    EXPECT_EQ(QDir(path(QStringLiteral("cfg"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("tool_settings.json")});
}

TEST_F(ToolSettingsTest, BadFilesKeepTheDefaults)
{
    struct Case {
        const char *name;
        QByteArray text;
    };
    // The cases are JSON cut short, valid JSON that is not an object, and a file of 2 * 1024 *
    // 1024 = 2097152 bytes.
    const Case cases[] = {
        {"not json", "{\"TOOL_FUN_PSW\": "},
        {"array", "[1, 2]"},
        {"too large", QByteArray(2 * 1024 * 1024, ' ')},
    };
    for (const Case &c : cases) {
        // A password other than the factory one is set first, so a load that fell back to the
        // defaults would be noticed.
        ASSERT_TRUE(settings.setPassword(Kind::PasswordDialog, QStringLiteral("before")));
        writeFile(path(QStringLiteral("bad.json")), c.text);
        QString error;
        EXPECT_FALSE(settings.loadFromFile(path(QStringLiteral("bad.json")), &error)) << c.name;
        EXPECT_FALSE(error.isEmpty()) << c.name;
        // A failed load changes nothing.
        EXPECT_TRUE(settings.verifyPassword(Kind::PasswordDialog, QStringLiteral("before"))) << c.name;
    }
    EXPECT_FALSE(settings.loadFromFile(dir.path())) << "a folder is no settings file";

    // A missing file is a first run: the factory values.
    EXPECT_TRUE(settings.loadFromFile(path(QStringLiteral("missing.json"))));
    // The password set in the loop is gone, so a missing file resets the object and does not just
    // leave it as it was.
    EXPECT_TRUE(settings.isDefaultPassword(Kind::PasswordDialog));

}

// A key this version reads, holding a value of the wrong type, refuses the
// whole file naming the key: read as unset it would be a default nobody chose
// (no record database, the factory password). Keys of other versions pass.
TEST_F(ToolSettingsTest, WrongTypedKnownKeyRefusesTheFileNamingIt)
{
    ASSERT_TRUE(settings.setPassword(Kind::PasswordDialog, QStringLiteral("before")));
    const struct {
        const char *text;
        // The text is compared as a prefix, so the message may go on after it.
        const char *error;  // empty: taken
    } cases[] = {
        {R"({"record_database": 5})", "the key \"record_database\" holds a number; it takes a text"},
        {R"({"station_name": ["east"]})", "the key \"station_name\" holds a list; it takes a text"},
        {R"({"update_host": null})", "the key \"update_host\" holds null; it takes a text"},
        {R"({"operator": 7, "lot": "L-3"})", "the key \"operator\" holds a number; it takes a text"},
        {R"({"lot": {"id": 3}})", "the key \"lot\" holds an object; it takes a text"},
        {R"({"TOOL_FUN_PSW": {"hash": 5, "folded_hash": "x"}})", "the key \"TOOL_FUN_PSW\" is not a password's hashes"},
        {R"({"PASSWORD_DLG_PSW": "x"})", "the key \"PASSWORD_DLG_PSW\" is not a password's hashes"},
        {R"({"record_database": "line.db", "station_name": "east-2", "lot_of_a_newer_tool": 5})", ""},
    };
    // The accepted row has to stay last: refused rows look for the password set before the loop,
    // and the checks after it read the values that row loaded.
    for (const auto &c : cases) {
        writeFile(path(QStringLiteral("typed.json")), c.text);
        QString error;
        const bool taken = settings.loadFromFile(path(QStringLiteral("typed.json")), &error);
        EXPECT_EQ(taken, *c.error == 0) << c.text;
        EXPECT_TRUE(*c.error ? error.startsWith(QString::fromUtf8(c.error)) : error.isEmpty())
            << c.text << ": " << error.toStdString();
        // loadError() repeats the outcome of the latest load, so it has to be empty again after
        // the accepted file.
        EXPECT_EQ(settings.loadError(), error) << c.text;
        // A refused file changes nothing.
        if (!taken) {
            EXPECT_TRUE(settings.verifyPassword(Kind::PasswordDialog, QStringLiteral("before"))) << c.text;
        }
    }
    EXPECT_EQ(settings.textValue(ToolSettings::STATION_NAME_KEY), QStringLiteral("east-2"));
    // A key the tool does not know is kept with its number, not dropped or refused for its type.
    EXPECT_TRUE(settings.value("lot_of_a_newer_tool") == 5);
}

TEST_F(ToolSettingsTest, SaveErrorIsReported)
{
    // The folder's place is taken by a file: nothing can be written under it.
    writeFile(path(QStringLiteral("blocked")), "x");
    settings.setValue("station", "line 2");
    QString error;
    EXPECT_FALSE(settings.saveToFile(path(QStringLiteral("blocked/tool_settings.json")), &error));
    EXPECT_EQ(error, "cannot create its folder");
    // The file that stands in the way must not be replaced by a folder to make the save work.
    EXPECT_EQ(readFile(path(QStringLiteral("blocked"))), "x");
}

TEST_F(ToolSettingsTest, DefaultPathIsInTheUserConfigFolder)
{
    // Pointing the variable at the temporary folder makes the expected path known. It is removed
    // afterwards so later tests in this process do not see it.
    qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
    EXPECT_EQ(ToolSettings::defaultPath(), dir.filePath(QStringLiteral("vkr38xx/tool_settings.json")));
    qunsetenv("XDG_CONFIG_HOME");
}

}  // namespace
