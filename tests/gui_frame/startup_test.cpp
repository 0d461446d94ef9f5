#include "frame/child_face_control.h"
#include "frame/face_page.h"
#include "frame/main_dlg.h"

#include "support/gui_test.h"

#include "config/tool_settings.h"
#include "gol.h"
#include "kestrel/kestrel_connect_ctrl.h"
#include "language/language.h"

#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <memory>

namespace {

class StartupTest : public GuiTest {
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        gol = std::make_unique<Gol>(&guiApp(), std::make_shared<HidBackendRegistry>(nullptr));
    }
    QString settingsPath() const { return dir.filePath(QStringLiteral("tool.temp")); }
    void writeSettings(const nlohmann::json &settings) const
    {
        QFile file(settingsPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString(settings.dump()));
    }
    nlohmann::json readSettings() const
    {
        QFile file(settingsPath());
        if (!file.open(QIODevice::ReadOnly))
            return nullptr;
        return nlohmann::json::parse(file.readAll().toStdString(), nullptr, false);
    }
    // Builds the window and waits for its load to end.
    bool start()
    {
        main = std::make_unique<MainDlg>(*gol, tool_settings,
                                         MainDlg::Paths{settingsPath(), dir.filePath(QStringLiteral("tool.json"))});
        QSignalSpy loaded(main.get(), &MainDlg::load_finished);
        main->show();
        return loaded.wait(5000) && loaded.front().front().toBool();
    }

    QTemporaryDir dir;
    ToolSettings tool_settings{ToolSettings::minimumCost()};
    std::unique_ptr<Gol> gol;
    std::unique_ptr<MainDlg> main;
};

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
    main = std::make_unique<MainDlg>(*gol, tool_settings,
                                     MainDlg::Paths{settingsPath(), dir.filePath(QStringLiteral("tool.json"))});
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
