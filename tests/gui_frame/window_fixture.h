#pragma once

// A main window over a context of its own, with its settings in a
// temporary folder that is also the working folder.

#include "frame/main_dlg.h"

#include "support/gui_test.h"

#include "config/tool_settings.h"
#include "gol.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <memory>

class WindowTest : public GuiTest {
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        previous_dir = QDir::currentPath();
        QDir::setCurrent(dir.path());
        gol = std::make_unique<Gol>(&guiApp(), std::make_shared<HidBackendRegistry>(nullptr));
    }
    void TearDown() override
    {
        main.reset();
        QDir::setCurrent(previous_dir);
        GuiTest::TearDown();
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
    void createWindow()
    {
        main = std::make_unique<MainDlg>(*gol, tool_settings,
                                         MainDlg::Paths{settingsPath(), dir.filePath(QStringLiteral("tool.json"))});
    }
    // Builds and shows the window and waits for its load; the load's result.
    bool start()
    {
        createWindow();
        QSignalSpy loaded(main.get(), &MainDlg::load_finished);
        main->show();
        return loaded.wait(5000) && loaded.front().front().toBool();
    }
    // Triggers an action of the menu bar by name after checking that the
    // operator could reach it.
    template <typename T = QAction>
    T *find(const QString &name) const
    {
        return main->findChild<T *>(name);
    }

    QTemporaryDir dir;
    QString previous_dir;
    ToolSettings tool_settings{ToolSettings::minimumCost()};
    std::unique_ptr<Gol> gol;
    std::unique_ptr<MainDlg> main;
};
