#include "frame/child_face_control.h"
#include "frame/face_page.h"
#include "window_fixture.h"

#include "kestrel/kestrel_connect_ctrl.h"
#include "language/language.h"

#include <QLabel>
#include <QStackedWidget>

namespace {

class StartupTest : public WindowTest {};

TEST_F(StartupTest, EnglishSettingsBuildTheRunningViewAndCloseSavesThem)
{
    writeSettings({{"language", 1}, {"cfg_file", dir.filePath(QStringLiteral("gone.ini")).toStdString()}});
    ASSERT_TRUE(start());
    EXPECT_EQ(gol->language.getMode(), LANGUAGE_ENGLISH);
    EXPECT_EQ(main->messageBoxStyleMode(), LANGUAGE_ENGLISH);
    EXPECT_EQ(main->windowTitle(), gol->version.tool_name);
    ASSERT_NE(main->childFace(), nullptr);
    EXPECT_EQ(main->childFace()->stack()->currentWidget(), main->childFace()->chipDownloadPage());
    ASSERT_NE(main->kst_ck_ctrl(), nullptr);

    // Status texts from any thread reach the status line.
    main->view().sendStatusView(QStringLiteral("<b>linked</b>"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return main->statusLabel()->text() == "<b>linked</b>"; }, 2000));

    main->close();
    const nlohmann::json saved = readSettings();
    ASSERT_TRUE(saved.is_object());
    EXPECT_EQ(saved["language"], 1);
    // The project file that no longer exists is forgotten.
    EXPECT_EQ(saved["cfg_file"], "");
}

TEST_F(StartupTest, NothingIsWrittenWhenClosedBeforeTheLoadOrWithSaveConfigCleared)
{
    createWindow();
    main->show();
    main->close();
    EXPECT_FALSE(QFile::exists(settingsPath()));

    writeSettings({{"language", 0}});
    ASSERT_TRUE(start());
    main->save_config = false;
    gol->face_cfg.setConfig("language", 1);
    main->close();
    EXPECT_EQ(readSettings()["language"], 0);
}

}  // namespace
