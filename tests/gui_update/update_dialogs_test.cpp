#include "update/main_update.h"
#include "update/update_dlg.h"
#include "update/version_update_dlg.h"

#include "frame/main_dlg.h"
#include "frame/update_hooks.h"
#include "support/gui_test.h"
#include "update/loopback_http_server.h"
#include "update/package_files.h"
#include "update/signed_offer.h"

#include "config/tool_settings.h"
#include "gol.h"
#include "package_signer.h"
#include "platform/module_loader.h"

#include <QLabel>
#include <QNetworkProxy>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>
#include <nlohmann/json.hpp>

namespace {

using Route = LoopbackHttpServer::Route;

const QString VERSION_PATH = QStringLiteral("/software/version.php");
const QString PACKAGE_PATH = QStringLiteral("/dl/tool-0.0.9.zip");

// The started main window in English, a loopback update server and a
// program folder of the running copy; starting and removing are recorded.
class UpdateDialogs : public GuiTest {
protected:
    // The steps build on each other: the settings file must be complete before the main window is
    // built from it, and the window must have loaded before a test touches it. A failed assertion
    // here keeps the test body from running.
    void SetUp() override
    {
        GuiTest::SetUp();
        // Requests must reach the loopback server directly, whatever proxy the machine is set up
        // with.
        QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
        // Its thread needs the application object.
        server = std::make_unique<LoopbackHttpServer>();
        ASSERT_TRUE(dir.isValid());
        // The file manager is a script that notes what it was asked to show.
        QFile opener(dir.filePath("bin/xdg-open"));
        // mkpath stands first in the condition because opening a file for writing does not create
        // its folder.
        ASSERT_TRUE(QDir().mkpath(dir.filePath("bin")) && opener.open(QIODevice::WriteOnly));
        // Each call appends its first argument as one line to the script's own path plus ".log",
        // the file that revealed() reads.
        opener.write("#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"$0.log\"\n");
        opener.close();
        // Without the execute bit the script could not be launched as a program.
        opener.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        saved_path = qgetenv("PATH");
        // The script's folder goes in front of the old entries, so a search for xdg-open finds it
        // ahead of an installed one.
        qputenv("PATH", QFile::encodeName(dir.filePath("bin")) + ":" + saved_path);

        program = dir.filePath("tool-0.0.8/vkr38xx-dld");
        ASSERT_TRUE(QDir().mkpath(dir.filePath("tool-0.0.8")));
        // An empty file is enough for the running copy. Opening creates it, and the temporary
        // closes it at the end of the statement.
        QFile(program).open(QIODevice::WriteOnly);
        // One key pair for each test: servePackage signs with the secret half and useUpdate gives
        // the updater the public half.
        keys = makePublisherKeys();

        QFile settings(dir.filePath("tool.temp"));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write(QByteArray::fromStdString(nlohmann::json{{"language", 1}}.dump()));
        settings.close();
        gol = std::make_unique<Gol>(&guiApp(), std::make_shared<HidBackendRegistry>(nullptr));
        main = std::make_unique<MainDlg>(*gol, tool_settings,
                                         MainDlg::Paths{dir.filePath("tool.temp"), dir.filePath("tool.json")});
        // The spy is connected before show() and waited on right after it, since wait() succeeds
        // on an emission that arrives while it runs the event loop.
        QSignalSpy loaded(main.get(), &MainDlg::load_finished);
        main->show();
        ASSERT_TRUE(loaded.wait(5000));
    }
    void TearDown() override
    {
        // The window goes first, while PATH and the test application are still as it knew them.
        main.reset();
        qputenv("PATH", saved_path);
        GuiTest::TearDown();
    }

    // Serves version 9000's package, signed by the test's key (a foreign one
    // unless good_signature); serves other bytes than it describes with
    // other_bytes.
    void servePackage(long long version, bool good_signature = true, bool other_bytes = false)
    {
        const QString zip = dir.filePath("made.zip");
        ASSERT_TRUE(writeZip(zip, {{"tool-0.0.9/vkr38xx-dld", "new", EXECUTABLE}}));
        Route package;
        package.body = readAll(zip);
        QFile::remove(zip);
        const UpdateManifest manifest = describe(package.body, "tool-0.0.9.zip", version);
        if (other_bytes)
            package.body[package.body.size() / 2] = static_cast<char>(package.body[package.body.size() / 2] ^ 1);
        server->setRoute(PACKAGE_PATH, package);
        Route reply;
        reply.body = signedReply(manifest, server->url(PACKAGE_PATH), good_signature ? keys.secret : makePublisherKeys().secret);
        server->setRoute(VERSION_PATH, reply);
    }

    // Both callbacks return true, so the updater goes on as if the start or removal had worked. A
    // later call ends dialogs opened through the earlier updater, so fetch a new dialog after each
    // call.
    MainUpdate &useUpdate(int mode = 2)
    {
        SelfInstall install{program, mode,
                            [this](const QString &executable) {
                                started << executable;
                                return true;
                            },
                            [this](const QString &target, bool) {
                                removed << target;
                                return true;
                            }};
        return *new MainUpdate(*main, {server->url(VERSION_PATH), install, keys.public_key, {2000, 2000}});
    }

    // Opens the manual check over the window and waits for its answer.
    versionUpdateDlg *checkManually(MainUpdate &update)
    {
        auto *dialog = new versionUpdateDlg(update);
        dialog->showAndCheck();
        EXPECT_TRUE(dialog->isModal());
        // Any text that no longer starts with "Checking" counts as the answer, even an empty one,
        // which is what a successful check leaves here.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog->megLabel()->text().startsWith("Checking"); }, 5000));
        return dialog;
    }

    // The log does not exist until the script has run once, so a missing file means that nothing
    // was shown. Skipping empty parts drops the piece after the last line break.
    QStringList revealed() const
    {
        QFile log(dir.filePath("bin/xdg-open.log"));
        return log.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(log.readAll()).split('\n', Qt::SkipEmptyParts)
                                             : QStringList();
    }

    // Members are destroyed in reverse order, so the folder outlives the server, gol and the
    // window, which are declared after it.
    QTemporaryDir dir;
    QByteArray saved_path;
    std::unique_ptr<LoopbackHttpServer> server;
    PublisherKeys keys;
    QString program;
    QStringList started;
    QStringList removed;
    ToolSettings tool_settings{ToolSettings::minimumCost()};
    std::unique_ptr<Gol> gol;
    std::unique_ptr<MainDlg> main;
};

TEST_F(UpdateDialogs, ManualCheckShowsBothVersionsAndEnablesByTheResult)
{
    const struct {
        const char *name;
        long long version;
        int mode;
        bool reachable;
        bool download;
        bool update;
    } cases[] = {
        {"newer", 9000, 2, true, true, true},
        {"same", 8000, 2, true, true, false},
        {"newer, development run", 9000, 0, true, true, false},
        {"no server", 9000, 2, false, false, false},
    };
    for (const auto &c : cases) {
        servePackage(c.version);
        if (!c.reachable) {
            Route missing;
            missing.status = 404;
            server->setRoute(VERSION_PATH, missing);
        }
        versionUpdateDlg *dialog = checkManually(useUpdate(c.mode));
        EXPECT_EQ(dialog->windowTitle(), "Check Update") << c.name;
        EXPECT_EQ(dialog->downloadButton()->text(), "Dwonload") << c.name;
        EXPECT_EQ(dialog->downloadButton()->isEnabled(), c.download) << c.name;
        EXPECT_EQ(dialog->updateButton()->isEnabled(), c.update) << c.name;
        if (c.reachable) {
            EXPECT_EQ(dialog->megLabel()->text(), QString()) << c.name;
            const QString info = dialog->infoLabel()->text();
            EXPECT_TRUE(info.startsWith("Server Version: <b><font color=#ff6400 size=3>vkr38xx download tool V" +
                                        gol->version.calcVersionStr(c.version) +
                                        "</font></b><br>Current version: vkr38xx download tool V0.0.008"))
                << c.name << " " << info.toStdString();
            EXPECT_EQ(info.contains("package manager"), c.mode == 0 && c.version > 8000) << c.name;
        } else {
            EXPECT_EQ(dialog->megLabel()->text(), "<font color=#c80000>Error occurred when checking updates! The update "
                                                  "server answered with status 404.</font>");
        }
        dialog->close();
    }
}

TEST_F(UpdateDialogs, DownloadOnlyKeepsTheVerifiedPackage)
{
    servePackage(9000);
    MainUpdate &update = useUpdate();
    versionUpdateDlg *dialog = checkManually(update);
    ASSERT_TRUE(dialog->downloadButton()->isEnabled());
    QTest::mouseClick(dialog->downloadButton(), Qt::LeftButton);
    // The trailing space lets both "Download successful!" and "Download failed!" end the wait, so
    // a failure shows up in the comparison below and not as a timeout.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->megLabel()->text().contains("Download "); }, 5000));
    EXPECT_EQ(dialog->megLabel()->text(), "<font color=#00c800>Download successful!</font>");
    // The saved name is built from the announced version, 9000 giving V0.0.009, and not from the
    // file name in the URL. It lands beside the folder of the running copy.
    const QString saved = QDir::cleanPath(dir.filePath("vkr38xx download tool V0.0.009.pack.zip"));
    EXPECT_TRUE(QFileInfo::exists(saved));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("tool-0.0.9.zip")));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("tool-0.0.9")));
    // The file manager script is a process of its own, so its log line can come later than the
    // success message.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !revealed().isEmpty(); }, 5000));
    EXPECT_EQ(revealed(), QStringList{QDir::cleanPath(dir.path())});
    EXPECT_TRUE(QTest::qWaitFor([&] { return update.updateDlg() == nullptr; }, 2000));
    EXPECT_TRUE(started.isEmpty());
    EXPECT_TRUE(MessageBox::takeAsked().empty());
}

TEST_F(UpdateDialogs, ARefusedCheckNamesItsReasonAndEnablesNothing)
{
    Route unsigned_reply;
    unsigned_reply.body = "version=9000\nfileurl=" + server->url(PACKAGE_PATH).toUtf8() + "\n";
    const struct {
        const char *name;
        bool good_signature;
        bool sign;
        const char *reason;
    } cases[] = {
        {"no signature", true, false, "The server's reply carries no signature."},
        {"foreign signature", false, true, "The package description is not signed by the publisher."},
    };
    for (const auto &c : cases) {
        servePackage(9000, c.good_signature);
        if (!c.sign)
            server->setRoute(VERSION_PATH, unsigned_reply);
        versionUpdateDlg *dialog = checkManually(useUpdate());
        EXPECT_EQ(dialog->megLabel()->text(),
                  QString("<font color=#c80000>Error occurred when checking updates! %1</font>").arg(c.reason))
            << c.name;
        EXPECT_FALSE(dialog->downloadButton()->isEnabled()) << c.name;
        EXPECT_FALSE(dialog->updateButton()->isEnabled()) << c.name;
        dialog->close();
    }
    EXPECT_EQ(server->requests(PACKAGE_PATH), 0);
}

TEST_F(UpdateDialogs, ACheckWithoutTheUpdateModuleNamesWhyItCouldNotLoad)
{
    servePackage(9000);
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    module_loader::searchOnlyIn({empty.path()});
    versionUpdateDlg *dialog = checkManually(useUpdate());
    module_loader::searchOnlyIn({});
    const QString shown = dialog->megLabel()->text();
    EXPECT_TRUE(shown.startsWith("<font color=#c80000>Error occurred when checking updates! "
                                 "The tool's update module could not be loaded: "))
        << shown.toStdString();
    EXPECT_TRUE(shown.contains(empty.path() + "/vkr38xx-update")) << shown.toStdString();
    EXPECT_FALSE(dialog->downloadButton()->isEnabled());
    EXPECT_FALSE(dialog->updateButton()->isEnabled());
    EXPECT_EQ(server->requests(VERSION_PATH), 0);
}

TEST_F(UpdateDialogs, DownloadOnlyOfOtherBytesNamesTheReasonAndKeepsNothing)
{
    servePackage(9000, true, true);
    const QStringList before = treeOf(dir.path());
    versionUpdateDlg *dialog = checkManually(useUpdate());
    QTest::mouseClick(dialog->downloadButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->megLabel()->text().contains("Download "); }, 5000));
    EXPECT_EQ(dialog->megLabel()->text(),
              "<font color=#c80000>Download failed! The package's SHA-256 differs from its description.</font>");
    EXPECT_EQ(treeOf(dir.path()), before);
    EXPECT_TRUE(revealed().isEmpty());
}

TEST_F(UpdateDialogs, AFailedUpdateReplacesTheUpdateLabelWithItsReason)
{
    servePackage(9000, true, true);
    versionUpdateDlg *dialog = checkManually(useUpdate());
    QTest::mouseClick(dialog->updateButton(), Qt::LeftButton);
    EXPECT_EQ(dialog->megLabel()->text(), "Update ...");
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->megLabel()->text() != "Update ..."; }, 5000));
    EXPECT_EQ(dialog->megLabel()->text(),
              "<font color=#c80000>Download failed! The package's SHA-256 differs from its description.</font>");
    std::vector<MessageBox::Asked> asked;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (auto &box : MessageBox::takeAsked())
            asked.push_back(box);
        return !asked.empty();
    }, 5000));
    EXPECT_EQ(asked[0].title, "Update to download");
    EXPECT_EQ(asked[0].text, "Download failed!");
    EXPECT_EQ(asked[0].informative, "The package's SHA-256 differs from its description.");
    EXPECT_TRUE(started.isEmpty());
    EXPECT_TRUE(main->isVisible());
}

TEST_F(UpdateDialogs, ACheckAgainForgetsTheLastOne)
{
    servePackage(9000);
    MainUpdate &update = useUpdate();
    versionUpdateDlg *dialog = checkManually(update);
    ASSERT_TRUE(dialog->updateButton()->isEnabled());
    ASSERT_FALSE(dialog->infoLabel()->text().isEmpty());
    Route missing;
    missing.status = 503;
    server->setRoute(VERSION_PATH, missing);
    dialog->showAndCheck();
    EXPECT_TRUE(dialog->megLabel()->text().startsWith("Checking update for"));
    EXPECT_EQ(dialog->infoLabel()->text(), QString());
    EXPECT_FALSE(dialog->downloadButton()->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->megLabel()->text().startsWith("Checking"); }, 5000));
    EXPECT_EQ(dialog->megLabel()->text(),
              "<font color=#c80000>Error occurred when checking updates! The update server answered with status "
              "503.</font>");
    EXPECT_EQ(dialog->infoLabel()->text(), QString());
    EXPECT_FALSE(dialog->updateButton()->isEnabled());
}

TEST_F(UpdateDialogs, UpdateButtonInstallsAndClosesWithoutSaving)
{
    servePackage(9000);
    versionUpdateDlg *dialog = checkManually(useUpdate());
    // The answer is set before the click because the question comes up in the course of the update
    // that the click begins.
    MessageBox::setNextAnswer(QMessageBox::Yes);  // delete the old version
    QTest::mouseClick(dialog->updateButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !main->isVisible(); }, 5000));
    EXPECT_FALSE(main->save_config);
    // The new copy is started from a folder next to the old one, and the removal is asked for the
    // whole old folder, not just its executable.
    EXPECT_EQ(started, QStringList{QDir::cleanPath(dir.filePath("tool-0.0.9/vkr38xx-dld"))});
    EXPECT_EQ(removed, QStringList{QDir::cleanPath(dir.filePath("tool-0.0.8"))});
    const std::vector<MessageBox::Asked> asked = MessageBox::takeAsked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].title, "Update to download");
    EXPECT_EQ(asked[0].text, "Download successful!");
    EXPECT_EQ(asked[0].informative, "Do you want to delete the old version?");
    EXPECT_EQ(asked[0].buttons, QStringList({"Yes", "No"}));
}

TEST_F(UpdateDialogs, StartCheckAsksAndNoEndsIt)
{
    servePackage(9000);
    MainUpdate &update = useUpdate();
    MessageBox::setNextAnswer(QMessageBox::No);
    update.selfUpdate().startCheckUpdate();
    std::vector<MessageBox::Asked> asked;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        // Each poll takes the boxes out of the recorder, so they are gathered in a list that
        // outlives the poll.
        for (auto &box : MessageBox::takeAsked())
            asked.push_back(box);
        return !asked.empty();
    }, 5000));
    // The self-update has to be finished before the request count below can prove that No led to
    // no download.
    update.selfUpdate().wait();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].title, "Version update");
    EXPECT_EQ(asked[0].icon, QMessageBox::Question);
    EXPECT_EQ(asked[0].text, "A new version is found: vkr38xx download tool V0.0.009");
    EXPECT_EQ(asked[0].informative, "Do you want to update?");
    EXPECT_EQ(server->requests(PACKAGE_PATH), 0);
    EXPECT_TRUE(main->isVisible());
}

TEST_F(UpdateDialogs, ProgressWindowShowsSizesAndPercent)
{
    MainUpdate &update = useUpdate();
    update.sendUpdateDlgView("Update to download", QString());
    // The total comes first, then the part received: 10 << 20 bytes are 10 MB and 1 << 20 are 1
    // MB, so the bar stands at 10 percent.
    update.selfUpdate().setUpdateDlgProgressView(10 << 20, 1 << 20);
    ASSERT_TRUE(QTest::qWaitFor([&] { return update.updateDlg() && update.updateDlg()->progressBar()->value() == 10; }, 2000));
    UpdateDlg *window = update.updateDlg();
    EXPECT_EQ(window->size(), QSize(800, 60));
    EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(window->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(window->megLabel()->text(), "Update to download");
    EXPECT_EQ(window->progressLabel()->text(), "10.000 MB Have downloaded:1.000 MB ");
    // The programmer firmware update uses the same window through the main window.
    main->setProgressBarView(156548, 78274);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->progressBar()->maximum() == 156548; }, 2000));
    EXPECT_EQ(window->progressBar()->value(), 78274);
    main->setUpdateDlgClose();
    EXPECT_TRUE(QTest::qWaitFor([&] { return update.updateDlg() == nullptr; }, 2000));
    // After the close a new text brings up a window again, and at once: the pointer is checked
    // without waiting.
    main->sendUpdateDlgView("Updating the programmer", QString());
    ASSERT_NE(update.updateDlg(), nullptr);
    EXPECT_EQ(update.updateDlg()->megLabel()->text(), "Updating the programmer");
    EXPECT_TRUE(update.updateDlg()->isVisible());
}

TEST_F(UpdateDialogs, HooksWithoutAHostAskNobody)
{
    // The settings name no update host: the check at start stays silent and
    // the manual check fails at once.
    startVersionCheck(*main);
    openVersionCheckDialog(*main);
    auto *dialog = main->findChild<versionUpdateDlg *>();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->megLabel()->text().contains("Error occurred"); }, 5000));
    EXPECT_EQ(dialog->megLabel()->text(),
              "<font color=#c80000>Error occurred when checking updates! The package address is no web address.</font>");
    MainUpdate::of(*main).selfUpdate().wait();
    EXPECT_TRUE(MessageBox::takeAsked().empty());
    EXPECT_FALSE(dialog->downloadButton()->isEnabled());
    // A dialog never outlives the self-update it acts through.
    const QPointer<versionUpdateDlg> open(dialog);
    useUpdate();
    EXPECT_TRUE(open.isNull());
}

}  // namespace
