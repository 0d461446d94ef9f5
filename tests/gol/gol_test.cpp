#include "gol.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class GolTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString path(const QString &name) const { return dir.filePath(name); }

    void writeFile(const QString &name, const QByteArray &text) const
    {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }

    // A file that can't be opened reads as empty, so a comparison of two missing files would pass;
    // the test using this asserts that both saves succeeded first.
    QByteArray readFile(const QString &name) const
    {
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Declared before gol, so the folder outlives it: members are destroyed in reverse order.
    QTemporaryDir dir;
    Gol gol{nullptr, std::make_shared<HidBackendRegistry>(nullptr)};
};

TEST_F(GolTest, StartsWithTheEditProjectAsCurrent)
{
    // Compares addresses, not contents: cur_project must point at the member itself, so edits
    // through either are the same edit.
    EXPECT_EQ(gol.cur_project, &gol.edit_project);
    EXPECT_EQ(gol.edit_project.name.getName(), QString("VKR38xx Project"));
    EXPECT_TRUE(gol.settingsPath().endsWith("/vkr38xx download tool.temp"));
}

TEST_F(GolTest, MissingSettingsFileKeepsDefaults)
{
    ASSERT_TRUE(gol.loadStartup(path("absent.temp")));
    EXPECT_EQ(gol.language.getMode(), 0);
    ASSERT_TRUE(gol.chip.getCurrentChip().has_value());
    EXPECT_EQ(gol.chip.getCurrentChip()->name, QString("VKR386x/VKR381x 512K"));
    EXPECT_EQ(gol.edit_project.chip_name, gol.chip.getCurrentChip()->name);
    // The MAC starts at INFO 0x100, clear of the triad slots, so both may be switched on.
    EXPECT_EQ(gol.edit_project.mac.getArea(), INFO_AREA);
    EXPECT_EQ(gol.edit_project.mac.getAddr(), 0x100);
    // Works on a copy so that switching on both features leaves the loaded project as it was.
    Project both;
    both.copy(gol.edit_project);
    both.mac.setSelect(true);
    both.mac.setEnable(true);
    both.triad.setSelect(true);
    both.triad.setEnable(true);
    // 0x1FF sets the nine lowest bits of the selection. The result's ok is true when the two
    // features do not collide, despite the way the method's name reads.
    both.triad.setSel(0x1FF);
    EXPECT_TRUE(both.isMacAndTriadOverlap().ok);
}

TEST_F(GolTest, BrokenSettingsFileIsNotAFailure)
{
    writeFile("s.temp", "{ not json");
    EXPECT_TRUE(gol.loadStartup(path("s.temp")));
    EXPECT_EQ(gol.language.getMode(), 0);
}

TEST_F(GolTest, SettingsChooseLanguageChipAndProject)
{
    writeFile("s.temp", R"({"language": 1, "cur_chip": "no such chip",
                           "project": {"name": "Line 7", "rst": true, "mode": 2}})");
    ASSERT_TRUE(gol.loadStartup(path("s.temp")));
    EXPECT_EQ(gol.language.getMode(), 1);
    EXPECT_EQ(gol.language.getStr("init_err"), QString("Init Error"));
    // An unknown chip name selects the first model of the catalogue.
    EXPECT_EQ(gol.chip.getCurrentChip()->name, gol.chip.getChipNames().front());
    EXPECT_EQ(gol.edit_project.name.getName(), QString("Line 7"));
    EXPECT_TRUE(gol.edit_project.rst.getEnable());
    EXPECT_EQ(gol.edit_project.dld_mode.getMode(), 2);
}

TEST_F(GolTest, ProjectFileAtStartIsBoundToItsChip)
{
    // 0xF00 lies in the chip's INFO area, above the MAC's range before any chip.
    Vkr386x chip;
    chip.setChip(vkr386x_types()[2]);
    Project saved;
    // The chip has to be set before the address, since setAddr checks against the range in force
    // at that moment and 0xF00 is accepted only with the chip's INFO area.
    ASSERT_TRUE(saved.setChip(chip));
    ASSERT_TRUE(saved.name.setName("Info MAC"));
    saved.mac.setSelect(true);
    saved.mac.setEnable(true);
    ASSERT_TRUE(saved.mac.setAddr(0xF00));
    ASSERT_TRUE(saved.saveToConfigFile(path("p.ini")));
    // The path goes into the JSON unescaped, which works because Qt paths use forward slashes.
    writeFile("s.temp", QByteArray(R"({"cfg_file": ")") + path("p.ini").toUtf8() + "\"}");

    ASSERT_TRUE(gol.loadStartup(path("s.temp")));
    EXPECT_EQ(gol.cfg_project.mac, saved.mac);
    // Saving the loaded project again and comparing the files covers the fields that the MAC
    // comparison above does not look at.
    ASSERT_TRUE(gol.cfg_project.saveToConfigFile(path("again.ini")));
    EXPECT_EQ(readFile("again.ini"), readFile("p.ini"));
}

TEST_F(GolTest, UnloadableProjectFileClearsItsSettingAndStartsNormally)
{
    // One path that leads nowhere and two values of the wrong JSON type. Each must let the start
    // succeed and be written back as an empty string, so the next start does not meet it again.
    for (const char *value : {R"("/nowhere/gone.ini")", "7", "[]"}) {
        writeFile("s.temp", QByteArray(R"({"cfg_file": )") + value + "}");
        // A new Gol for each value, so nothing carries over from the previous round.
        Gol fresh{nullptr, std::make_shared<HidBackendRegistry>(nullptr)};
        ASSERT_TRUE(fresh.loadStartup(path("s.temp"))) << value;
        ASSERT_TRUE(fresh.saveSettings(path("s.temp")));
        const auto saved = nlohmann::json::parse(readFile("s.temp").toStdString());
        EXPECT_EQ(saved["cfg_file"], "") << value;
    }
}

TEST_F(GolTest, OnlyAWholeNumberChoosesTheLanguage)
{
    // Either value would become 1 if it were truncated or converted, so staying at mode 0 shows
    // that it was rejected.
    for (const char *value : {"1.7", "\"1\""}) {
        writeFile("s.temp", QByteArray(R"({"language": )") + value + "}");
        Gol fresh{nullptr, std::make_shared<HidBackendRegistry>(nullptr)};
        ASSERT_TRUE(fresh.loadStartup(path("s.temp"))) << value;
        EXPECT_EQ(fresh.language.getMode(), 0) << value;
    }
}

TEST_F(GolTest, SavingStoresTheEditProject)
{
    // No s.temp exists yet, so this start runs on defaults and the save below creates the file.
    ASSERT_TRUE(gol.loadStartup(path("s.temp")));
    gol.edit_project.name.setName("Saved line");
    ASSERT_TRUE(gol.saveSettings(path("s.temp")));

    // A second instance can know the new name only from the file.
    Gol again{nullptr, std::make_shared<HidBackendRegistry>(nullptr)};
    ASSERT_TRUE(again.loadStartup(path("s.temp")));
    EXPECT_EQ(again.edit_project.name.getName(), QString("Saved line"));
}

TEST_F(GolTest, EncryptedChipsDownloadedTooSurvivesARestart)
{
    ASSERT_TRUE(gol.loadStartup(path("s.temp")));
    ASSERT_TRUE(gol.edit_project.encrypt.getIgn());
    gol.edit_project.encrypt.setIgn(false);
    ASSERT_TRUE(gol.saveSettings(path("s.temp")));
    EXPECT_TRUE(readFile("s.temp").contains("\"hv_ignore\": false"));

    Gol again{nullptr, std::make_shared<HidBackendRegistry>(nullptr)};
    ASSERT_TRUE(again.loadStartup(path("s.temp")));
    EXPECT_FALSE(again.edit_project.encrypt.getIgn());
}

}  // namespace

namespace {

TEST_F(GolTest, MacInTheChipsInfoAreaSurvivesARestart)
{
    // The MAC's own range before any chip is narrower than a chip's INFO area.
    writeFile("s.temp", R"({"project": {"mac": {"select": true, "enable": true, "area": 1, "addr": 3072,
                                               "len": 6, "data": [2, 56, 96, 0, 0, 1]}}})");
    // Address 3072 is 0xC00. If the address were checked before the chip is bound to the project,
    // it would be refused and the saved MAC lost at the next start; the data is checked too, as
    // six bytes matching len.
    ASSERT_TRUE(gol.loadStartup(path("s.temp")));
    EXPECT_EQ(gol.edit_project.mac.getAddr(), 3072);
    EXPECT_EQ(gol.edit_project.mac.getData(), (Bytes{2, 56, 96, 0, 0, 1}));
}

}  // namespace
