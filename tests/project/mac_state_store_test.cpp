/*
 * Checks the store that keeps the next MAC value of a project in a JSON state file. Two stores on
 * one path stand for two windows: value reads what is kept, exchange refuses a caller whose
 * expected value is out of date, and forget removes a record on the same condition. Records are
 * found by a key made from the project file path and the project's settings.
 */
#include "project/mac_state_store.h"
#include "project/project.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Three consecutive values, counted up from the last byte: after 04 FF the carry gives 05 00.
const Bytes FIRST{0xA0, 1, 2, 3, 4, 0xFE};
const Bytes SECOND{0xA0, 1, 2, 3, 4, 0xFF};
const Bytes THIRD{0xA0, 1, 2, 3, 5, 0};

class MacStateStoreTest : public ::testing::Test {
protected:
    // The state folder is not created here, so the store has to make it on the first write.
    QString statePath() const { return dir.filePath(QStringLiteral("state/next_mac.json")); }
    QString projectFile() const { return dir.filePath(QStringLiteral("line.ini")); }
    QByteArray stateBytes() const
    {
        QFile file(statePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir dir;
};

TEST_F(MacStateStoreTest, TwoWindowsOfOneStationNeverTakeTheSameValue)
{
    Project project;
    ASSERT_TRUE(project.name.setName(QStringLiteral("Line A")));
    const QString key = MacStateStore::projectKey(projectFile(), project);
    MacStateStore first(statePath());
    MacStateStore second(statePath());
    QString error;
    EXPECT_FALSE(first.value(key, error).has_value());
    EXPECT_TRUE(error.isEmpty());

    // Both windows loaded the project with FIRST; the first takes it.
    ASSERT_TRUE(first.exchange(key, projectFile(), FIRST, SECOND, error)) << error.toStdString();
    // The file holds SECOND by now, so a caller that still expects FIRST is refused, and the error
    // names the value it missed.
    EXPECT_FALSE(second.exchange(key, projectFile(), FIRST, SECOND, error));
    EXPECT_TRUE(error.contains(QStringLiteral("the next is A0 01 02 03 04 FF"))) << error.toStdString();
    EXPECT_EQ(second.value(key, error), SECOND);
    // Having seen the value kept, the second takes the next one.
    EXPECT_TRUE(second.exchange(key, projectFile(), SECOND, THIRD, error)) << error.toStdString();
    EXPECT_EQ(first.value(key, error), THIRD);

    // Another project, or the same one edited, has a value of its own.
    Project edited;
    edited.copy(project);
    edited.rst.setEnable(!project.rst.getEnable());
    const QString other = MacStateStore::projectKey(projectFile(), edited);
    EXPECT_NE(other, key);
    EXPECT_FALSE(first.value(other, error).has_value());
    // Only the MAC value is not part of the key.
    edited.copy(project);
    ASSERT_TRUE(edited.mac.setData(THIRD));
    EXPECT_EQ(MacStateStore::projectKey(projectFile(), edited), key);

    // Taken over by its file, the value is forgotten.
    EXPECT_FALSE(first.forget(key, SECOND, error));
    // The caller must name the value still kept; SECOND was refused because THIRD had replaced it.
    EXPECT_TRUE(first.forget(key, THIRD, error)) << error.toStdString();
    EXPECT_FALSE(first.value(key, error).has_value());
}

TEST_F(MacStateStoreTest, AStateFileThatIsNotOursIsLeftAsItIs)
{
    Project project;
    const QString key = MacStateStore::projectKey(projectFile(), project);
    MacStateStore store(statePath());
    QString error;
    ASSERT_TRUE(store.exchange(key, projectFile(), {}, FIRST, error));
    QFile file(statePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not json");
    file.close();
    EXPECT_FALSE(store.value(key, error).has_value());
    EXPECT_TRUE(error.contains(QStringLiteral("is not a state file"))) << error.toStdString();
    // The exchange has to fail too, and without writing, or the foreign content would be lost.
    EXPECT_FALSE(store.exchange(key, projectFile(), FIRST, SECOND, error));
    EXPECT_EQ(stateBytes(), QByteArray("not json"));
}

} // namespace
