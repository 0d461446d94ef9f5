/*
 * Checks the list of recently used project files, which is kept as plain JSON under recent_files
 * in the settings. addRecentFile puts a path there in absolute, cleaned form. recentFiles filters
 * again on reading, so entries that did not come through addRecentFile are checked as well.
 */
#include "config/face_config.h"
#include "config/recent_files.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

using Json = FaceConfig::Json;

QStringList abs(const QStringList &names)
{
    QStringList paths;
    for (const QString &name : names)
        paths << QDir::current().absoluteFilePath(name);
    return paths;
}

TEST(RecentFiles, NewestFirstOnceEachAndEightAtMost)
{
    FaceConfig cfg;
    EXPECT_TRUE(recentFiles(cfg).isEmpty());
    for (const char *name : {"1.ini", "2.json", "3.ini", "4.ini", "5.json", "6.ini", "7.ini", "8.json", "9.ini"})
        addRecentFile(cfg, QString::fromLatin1(name));
    // Nine names went in and eight are kept, so the oldest, 1.ini, has dropped out. The test
    // creates none of these files.
    EXPECT_EQ(recentFiles(cfg), abs({"9.ini", "8.json", "7.ini", "6.ini", "5.json", "4.ini", "3.ini", "2.json"}));

    // Named again, in another spelling of the same path: moved to the top.
    addRecentFile(cfg, QStringLiteral("./sub/../4.ini"));
    EXPECT_EQ(recentFiles(cfg), abs({"4.ini", "9.ini", "8.json", "7.ini", "6.ini", "5.json", "3.ini", "2.json"}));
    EXPECT_EQ(cfg.getConfigValue("recent_files").size(), std::size_t(RECENT_FILES_MAX));

    // Only project files: their two extensions in either case.
    for (const char *name : {"", "notes.txt", "project", "x.ini.bak"})
        addRecentFile(cfg, QString::fromLatin1(name));
    addRecentFile(cfg, QStringLiteral("UPPER.JSON"));
    EXPECT_EQ(recentFiles(cfg).front(), QDir::current().absoluteFilePath(QStringLiteral("UPPER.JSON")));
    EXPECT_EQ(projectFileKind(QStringLiteral("a.Ini")), ProjectFileKind::config);
    EXPECT_EQ(projectFileKind(QStringLiteral("a.json")), ProjectFileKind::json);
    EXPECT_EQ(projectFileKind(QStringLiteral("a.bin")), ProjectFileKind::none);
}

TEST(RecentFiles, AnEditedSettingsFileGivesWhatIsUsable)
{
    const QString kept = QDir::current().absoluteFilePath(QStringLiteral("kept.ini"));
    // Dropped on reading: the number, the relative path, the wrong extension and the second
    // kept.ini. With the ten added below, twelve usable entries remain, and the limit cuts them to
    // eight.
    Json stored = Json::array({kept.toStdString(), 5, "relative.ini", "/abs/notes.txt", kept.toStdString(),
                               "/abs/b.json"});
    for (int i = 0; i < 10; ++i)
        stored.push_back("/abs/more" + std::to_string(i) + ".json");
    FaceConfig cfg;
    ASSERT_TRUE(cfg.setConfig("recent_files", stored));
    const QStringList files = recentFiles(cfg);
    ASSERT_EQ(files.size(), RECENT_FILES_MAX);
    EXPECT_EQ(files[0], kept);
    EXPECT_EQ(files[1], QStringLiteral("/abs/b.json"));
    EXPECT_EQ(files[2], QStringLiteral("/abs/more0.json"));

    ASSERT_TRUE(cfg.setConfig("recent_files", "not a list"));
    EXPECT_TRUE(recentFiles(cfg).isEmpty());
    // Adding to a value that is not a list starts a new one.
    addRecentFile(cfg, kept);
    EXPECT_EQ(recentFiles(cfg), QStringList{kept});
}

} // namespace
