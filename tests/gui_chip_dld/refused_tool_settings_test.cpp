// The window on a tool settings file it refuses: it says so when it starts
// and runs no download, rather than take the project's MAC where the line's
// pool was meant.
#include "mac_window.h"

#include "widgets/message_box.h"

#include <QAction>

namespace {

class RefusedToolSettings : public MacWindowTest {};

TEST_F(RefusedToolSettings, WindowSaysSoAndRunsNoDownload)
{
    {
        QFile file(dir.filePath(QStringLiteral("tool.json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"({"record_database": 5, "station_name": "bench-3"})");
    }
    MessageBox::takeAsked();
    ASSERT_NO_FATAL_FAILURE(startOn(false));
    std::vector<MessageBox::Asked> asked;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (MessageBox::Asked &box : MessageBox::takeAsked())
                asked.push_back(std::move(box));
            return !asked.empty();
        },
        5000));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].icon, QMessageBox::Warning);
    EXPECT_EQ(asked[0].title, QStringLiteral("Tool settings"));
    EXPECT_TRUE(asked[0].text.contains(QStringLiteral("tool.json: the key &quot;record_database&quot; holds a number")))
        << asked[0].text.toStdString();

    EXPECT_EQ(asked[0].informative, QStringLiteral("No download runs until the file is mended."));

    // Each press says why nothing runs, in the window's language.
    const struct {
        const char *language_action;
        QString says;
    } presses[] = {
        {"action_english", QStringLiteral("The tool settings file is refused: the key \"record_database\" holds a number")},
        {"action_chinese", QStringLiteral("工具设置文件被拒绝：the key \"record_database\" holds a number")},
    };
    for (const auto &press : presses) {
        main->findChild<QAction *>(QString::fromLatin1(press.language_action))->trigger();
        click("runCtrlBt");
        EXPECT_TRUE(waitForLog(press.says)) << logText().toStdString();
        ASSERT_TRUE(settle());
        EXPECT_FALSE(window->runCtrl().isBusy());
    }
    EXPECT_EQ(chipMac(), Bytes(FIRST_MAC.size(), 0xFF)) << "nothing was sent";
    EXPECT_EQ(gol->cur_project->mac.getData(), FIRST_MAC);
}

}  // namespace
