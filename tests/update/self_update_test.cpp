/*
 * Drives SelfUpdate from the version query to the start of the new program, with a local HTTP
 * server as the publisher and a recording view as the user. Each test sets up a package and a
 * reply on the server, queues the answers to the questions, runs the update and waits for it. It
 * then checks the messages, the events, the requests and the folder tree. Starting and removing
 * programs are callbacks that only take notes, so no program is run and the old copy stays on
 * disk. Results are read after wait() has returned or the update has been destroyed, unless the
 * test waits for an event first.
 */
#include "update/loopback_http_server.h"
#include "update/package_files.h"
#include "update/recording_update_view.h"
#include "update/self_update.h"

#include "language/language.h"
#include "language/language_ctrl.h"
#include "package_signer.h"
#include "version/version.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using Route = LoopbackHttpServer::Route;

const QString UPDATE_VERSION_PATH = QStringLiteral("/software/version.php");
const QString PACKAGE_PATH = QStringLiteral("/dl/tool-0.0.9.zip");

// A program folder of the running copy under a temporary root, a package
// server with the newer version, and the update wired to both.
class SelfUpdateFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        // The tests compare complete texts, so the string table has to be loaded before any
        // message is shown.
        ASSERT_TRUE(language.load(languageStringTable(), LanguageControl::defaultModeNames(), 1));
        keys = makePublisherKeys();
        program = root.filePath("tool-0.0.8/vkr38xx-dld");
        ASSERT_TRUE(QDir().mkpath(root.filePath("tool-0.0.8/lib")));
        // Opening for writing creates the file. It can stay empty because nothing runs it.
        QFile(program).open(QIODevice::WriteOnly);
    }

    // Serves zip made of members as version 9000 (signed by signer when given).
    void servePackage(const std::vector<ZipMember> &members, long long version = 9000, bool sign = true,
                      const QByteArray &signer = {})
    {
        const QString zip = root.filePath("made.zip");
        ASSERT_TRUE(writeZip(zip, members));
        QFile file(zip);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        Route package;
        package.body = file.readAll();
        server.setRoute(PACKAGE_PATH, package);
        Route reply;
        // The reply has one key=value pair per line. The package address contains the port the
        // server got at its start, so it has to be built at run time.
        reply.body = "version=" + QByteArray::number(version) + "\nfileurl=" + server.url(PACKAGE_PATH).toUtf8() + "\n";
        // Without sign the whole line is left out. A foreign signer gives a well-formed signature
        // that does not match keys.public_key, the key the update checks against.
        if (sign)
            reply.body += "sign=" + signPackage(file, signer.isEmpty() ? keys.secret : signer).toHex() + "\n";
        file.close();
        // Removed so that treeOf(root.path()) shows only what the update itself leaves behind.
        QFile::remove(zip);
        server.setRoute(UPDATE_VERSION_PATH, reply);
    }

    // The update works with the fixture's view, and its callbacks write to the fixture's lists, so
    // it must not outlive the test. The second time-out is the one that ends a stalled download.
    // Set program before calling this, as its value is handed over here.
    std::unique_ptr<SelfUpdate> makeUpdate(int mode = 2, UpdateTimeouts timeouts = {2000, 2000})
    {
        SelfInstall install{program, mode,
                            [this](const QString &executable) {
                                started << executable;
                                return true;
                            },
                            [this](const QString &target, bool whole_folder) {
                                // A trailing "/" marks the removal of a whole folder, so the tests
                                // can tell it from that of a single file.
                                removed << (target + (whole_folder ? "/" : ""));
                                return true;
                            }};
        return std::make_unique<SelfUpdate>(version, language, view, server.url(UPDATE_VERSION_PATH), install,
                                            keys.public_key, timeouts);
    }

    QStringList messageTexts() const
    {
        QStringList texts;
        for (const auto &m : view.messages())
            texts << m.title + " | " + m.text + " | " + m.informative;
        return texts;
    }

    QTemporaryDir root;
    LoopbackHttpServer server;
    Version version;
    LanguageControl language;
    RecordingUpdateView view;
    PublisherKeys keys;
    QString program;
    QStringList started;
    QStringList removed;
};

// The library has the default mode without a run bit. The folder carries the new version's name,
// so unpacking it beside tool-0.0.8 leaves the old copy untouched.
const std::vector<ZipMember> GOOD_PACKAGE{{"tool-0.0.9/vkr38xx-dld", "#!/bin/sh\n", EXECUTABLE},
                                          {"tool-0.0.9/lib/libQt6Core.so.6", "lib"}};

TEST_F(SelfUpdateFixture, StartCheckInstallsTheNewVersionAndRemovesTheOldFolder)
{
    servePackage(GOOD_PACKAGE);
    // Answers are taken in the order of the questions, so the consent to the update has to be
    // queued before the one to the removal.
    view.answerNext(true);  // update
    view.answerNext(true);  // delete the old version
    auto update = makeUpdate();
    update->startCheckUpdate();
    update->wait();

    EXPECT_EQ(messageTexts(),
              QStringList({"Version update | A new version is found: vkr38xx download tool V0.0.009 | Do you want to update?",
                           "Update to download | Download successful! | Do you want to delete the old version?"}));
    EXPECT_EQ(view.messages()[0].mode, MessageMode::YesNo);
    EXPECT_EQ(view.messages()[0].icon, MessageIcon::Question);
    const QString installed = QDir::cleanPath(root.filePath("tool-0.0.9/vkr38xx-dld"));
    EXPECT_EQ(started, QStringList{installed});
    EXPECT_EQ(removed, QStringList{QDir::cleanPath(root.filePath("tool-0.0.8")) + "/"});
    EXPECT_EQ(readAll(installed), "#!/bin/sh\n");
    EXPECT_TRUE(QFileInfo(installed).isExecutable());
    // The package is gone once unpacked.
    EXPECT_EQ(treeOf(root.path()), QStringList({"tool-0.0.8/", "tool-0.0.8/lib/", "tool-0.0.8/vkr38xx-dld",
                                                "tool-0.0.9/", "tool-0.0.9/lib/", "tool-0.0.9/lib/libQt6Core.so.6",
                                                "tool-0.0.9/vkr38xx-dld"}));
    const QStringList events = view.events();
    ASSERT_GE(events.size(), 4);
    EXPECT_EQ(events.first(), "open:Update to download|");
    EXPECT_TRUE(events.contains("bar:100/100"));
    // The progress dialog closes before the tool is asked to close, and nothing may be shown after
    // that.
    EXPECT_EQ(events.mid(events.size() - 2), QStringList({"close", "close tool"}));
}

TEST_F(SelfUpdateFixture, KeepingTheOldCopyStillRunsTheNewOne)
{
    servePackage(GOOD_PACKAGE);
    view.answerNext(true);
    view.answerNext(false);
    auto update = makeUpdate();
    update->startCheckUpdate();
    update->wait();
    // The answer to the second question concerns only the old copy: the new one is started either
    // way.
    EXPECT_EQ(started.size(), 1);
    EXPECT_TRUE(removed.isEmpty());
    EXPECT_EQ(view.events().last(), "close tool");
}

TEST_F(SelfUpdateFixture, StartCheckStaysSilentUnlessNewerAndAccepted)
{
    const struct {
        const char *name;
        long long version;
        bool reachable;
        bool answer;
        int messages;
    } cases[] = {
        {"same version", 8000, true, true, 0},
        {"older version", 7999, true, true, 0},
        {"no server", 9000, false, true, 0},
        {"declined", 9000, true, false, 1},
    };
    // All cases use one server, whose counters keep running. A count of 0 after each case
    // therefore covers the earlier cases as well.
    for (const auto &c : cases) {
        view.reset();
        servePackage(GOOD_PACKAGE, c.version);
        if (!c.reachable) {
            Route missing;
            missing.status = 404;
            // Replaces the reply that servePackage has just set, so the query meets a 404 although
            // a newer package lies ready.
            server.setRoute(UPDATE_VERSION_PATH, missing);
        }
        // The first three cases must not ask anything. Their queued yes would let an unexpected
        // question go through to the download, where the checks below notice it.
        view.answerNext(c.answer);
        auto update = makeUpdate();
        update->startCheckUpdate();
        update->wait();
        EXPECT_EQ(int(view.messages().size()), c.messages) << c.name;
        EXPECT_TRUE(view.events().isEmpty()) << c.name;
        // Even a declined update must not have fetched the package: the question comes before the
        // download.
        EXPECT_EQ(server.requests(PACKAGE_PATH), 0) << c.name;
    }
    EXPECT_TRUE(started.isEmpty());
}

TEST_F(SelfUpdateFixture, DevelopmentRunIsNeverReplaced)
{
    servePackage(GOOD_PACKAGE);
    view.answerNext(true);
    auto update = makeUpdate(0);
    update->startCheckUpdate();
    update->wait();
    ASSERT_EQ(view.messages().size(), 1u);
    // Mode 0 gets a plain notice in place of the question, so the queued yes is not used up.
    EXPECT_EQ(view.messages()[0].mode, MessageMode::Ok);
    EXPECT_EQ(view.messages()[0].text, "A new version is found: vkr38xx download tool V0.0.009");
    EXPECT_TRUE(view.messages()[0].informative.contains("package manager"));
    // The refusal sits in startUpdate too and not only in the start check, so a direct call can't
    // get around it.
    EXPECT_FALSE(update->startUpdate(false, update->queryServer()));
    EXPECT_EQ(server.requests(PACKAGE_PATH), 0);
    EXPECT_TRUE(started.isEmpty());
}

// Each case accepts the update and must then end in one error message. Faults in the transfer or
// the signature give "Download failed!" and leave no package. A package with a valid signature but
// unsuitable members gives "Unzip failed", and its file is kept and shown to the user.
TEST_F(SelfUpdateFixture, RefusedPackagesAreNeverUnpackedOrStarted)
{
    enum class Transfer { whole, truncated, no_length, not_found, stalled };
    const ZipMember exe{"tool-0.0.9/vkr38xx-dld", "x", EXECUTABLE};
    const struct {
        const char *name;
        std::vector<ZipMember> members;
        bool sign;
        bool foreign_key;
        Transfer transfer;
        const char *message;
        bool package_stays;  // shown in the file manager
    } cases[] = {
        {"wrong signature", GOOD_PACKAGE, true, true, Transfer::whole, "Download failed!", false},
        {"missing signature", GOOD_PACKAGE, false, false, Transfer::whole, "Download failed!", false},
        {"truncated body", GOOD_PACKAGE, true, false, Transfer::truncated, "Download failed!", false},
        {"no content length", GOOD_PACKAGE, true, false, Transfer::no_length, "Download failed!", false},
        {"status 404", GOOD_PACKAGE, true, false, Transfer::not_found, "Download failed!", false},
        {"stalling server", GOOD_PACKAGE, true, false, Transfer::stalled, "Download failed!", false},
        {"dot-dot name", {exe, {"../escaped", "x"}}, true, false, Transfer::whole, "Unzip failed", true},
        {"absolute name", {exe, {"/tmp/escaped", "x"}}, true, false, Transfer::whole, "Unzip failed", true},
        {"symbolic link", {exe, {"tool-0.0.9/lib", "/usr/lib", SYMLINK}}, true, false, Transfer::whole, "Unzip failed", true},
        {"two folders deep", {{"tool-0.0.9/bin/vkr38xx-dld", "x", EXECUTABLE}}, true, false, Transfer::whole, "Unzip failed", true},
    };
    // The tree of the old copy alone. Each case is compared with it, so any file left by a
    // download or a half-done unpacking counts as a failure.
    const QStringList before = treeOf(root.path());
    for (const auto &c : cases) {
        view.reset();
        // The foreign key is made anew for the case, so its signature is real but belongs to
        // another pair.
        servePackage(c.members, 9000, c.sign, c.foreign_key ? makePublisherKeys().secret : QByteArray());
        if (c.transfer != Transfer::whole) {
            Route broken;
            broken.body = QByteArray(4000, 'z');
            // Both cases send 1500 of 4000 announced bytes. For truncated the server then closes
            // the connection, for stalled it keeps it open and silent.
            broken.send = c.transfer == Transfer::truncated || c.transfer == Transfer::stalled ? 1500 : -1;
            broken.stall = c.transfer == Transfer::stalled;
            broken.framing = c.transfer == Transfer::no_length ? Route::Framing::none : Route::Framing::length;
            broken.status = c.transfer == Transfer::not_found ? 404 : 200;
            server.setRoute(PACKAGE_PATH, broken);
        }
        view.answerNext(true);
        // Only the stalled case has to wait for its time-out, so it gets 300 ms. The other cases
        // have 5 seconds, which keeps a slow machine from turning them into time-outs.
        auto update = makeUpdate(2, {5000, c.transfer == Transfer::stalled ? 300 : 5000});
        update->startCheckUpdate();
        update->wait();

        ASSERT_EQ(view.messages().size(), 2u) << c.name;
        EXPECT_EQ(view.messages()[1].title, "Update to download") << c.name;
        EXPECT_EQ(view.messages()[1].icon, MessageIcon::Critical) << c.name;
        EXPECT_EQ(view.messages()[1].text, c.message) << c.name;
        const QString package = QDir::cleanPath(root.filePath("tool-0.0.9.zip"));
        EXPECT_EQ(view.events().last(), c.package_stays ? "reveal:" + package : "close") << c.name;
        // Appending keeps the expected list sorted, since "tool-0.0.9.zip" comes after every entry
        // that begins with "tool-0.0.8/".
        EXPECT_EQ(treeOf(root.path()), c.package_stays ? before + QStringList{"tool-0.0.9.zip"} : before) << c.name;
        EXPECT_TRUE(started.isEmpty()) << c.name;
        // Removes a package that was kept, so that the next case starts from the same tree again.
        QFile::remove(package);
    }
    // The absolute name points outside the temporary root, where treeOf can't see it.
    EXPECT_FALSE(QFileInfo::exists("/tmp/escaped"));
}

TEST_F(SelfUpdateFixture, SingleFileUnpackedInPlaceIsNotOfferedForRemoval)
{
    // In mode 1 the package is unpacked into the folder of the program. The member has the same
    // name, so the new copy takes the place of the old one.
    program = root.filePath("vkr38xx-dld.AppImage");
    QFile(program).open(QIODevice::WriteOnly);
    servePackage({{"vkr38xx-dld.AppImage", "new", EXECUTABLE}});
    view.answerNext(true);
    auto update = makeUpdate(1);
    update->startCheckUpdate();
    update->wait();
    // Only the question about the update appears. Old and new copy are the same file now, and
    // offering to delete the old version would delete the new one.
    ASSERT_EQ(view.messages().size(), 1u);
    EXPECT_EQ(started, QStringList{QDir::cleanPath(program)});
    EXPECT_TRUE(removed.isEmpty());
    EXPECT_EQ(readAll(program), "new");
}

TEST_F(SelfUpdateFixture, DownloadOnlyKeepsTheVerifiedPackageUnderTheVersionsName)
{
    // A development run saves beside the working directory.
    const QString saved_cwd = QDir::currentPath();
    // Mode 0 saves into the parent of the working directory. A folder two levels below root keeps
    // that parent inside the temporary folder, and empty apart from cwd/.
    ASSERT_TRUE(QDir().mkpath(root.filePath("work/cwd")));
    ASSERT_TRUE(QDir::setCurrent(root.filePath("work/cwd")));
    servePackage(GOOD_PACKAGE);
    auto update = makeUpdate(0);
    const ServerVersion server_version = update->queryServer();
    ASSERT_TRUE(server_version.ok);
    const QString name = version.getName(server_version.version);
    QStringList saved;
    // The second round finds the name taken and has to save as "_1" without replacing the first
    // file.
    for (int i = 0; i < 2; ++i) {
        // The callback takes its variables by reference, so wait() has to come before they go out
        // of scope and before saved is read.
        ASSERT_TRUE(update->startUpdate(true, server_version, [&](bool ok, const QString &path, int mode) {
            EXPECT_TRUE(ok);
            EXPECT_EQ(mode, 0);
            saved << update->finishDownloadOnly(path, name);
        }));
        update->wait();
    }
    // The working directory belongs to the whole process, so it is set back for the tests that
    // follow.
    QDir::setCurrent(saved_cwd);
    const QString folder = QDir::cleanPath(root.filePath("work"));
    ASSERT_EQ(saved.size(), 2);
    EXPECT_EQ(saved[0], folder + "/vkr38xx download tool V0.0.009.zip");
    EXPECT_EQ(saved[1], folder + "/vkr38xx download tool V0.0.009_1.zip");
    EXPECT_EQ(treeOf(folder), QStringList({"cwd/", "vkr38xx download tool V0.0.009.zip",
                                           "vkr38xx download tool V0.0.009_1.zip"}));
    EXPECT_EQ(view.events().first(), "open:Dwonload|");
    EXPECT_TRUE(started.isEmpty());
}

TEST_F(SelfUpdateFixture, ClosingDuringAStalledDownloadEndsItSilently)
{
    servePackage(GOOD_PACKAGE);
    Route stalled;
    stalled.body = QByteArray(5000, 'x');
    // The first 1000 bytes are enough for a progress label. After them the server sends nothing
    // and keeps the connection open.
    stalled.send = 1000;
    stalled.stall = true;
    server.setRoute(PACKAGE_PATH, stalled);
    SelfInstall install{program, 2, [](const QString &) { return true; }, [](const QString &, bool) { return true; }};
    // Left to its stall time-out the download would outlast the test's time limit.
    auto update = std::make_unique<SelfUpdate>(version, language, view, server.url(UPDATE_VERSION_PATH), install,
                                               keys.public_key, UpdateTimeouts{2000, 600000});
    // Starting directly skips the question about the update, so any message in the view would come
    // from the aborted download.
    ASSERT_TRUE(update->startUpdate(false, update->queryServer()));
    // Waits until the first bytes have been counted. Without this the update might be destroyed
    // before its download has begun, and the test would not reach the stalled state.
    ASSERT_TRUE(view.waitForEvent("label:", std::chrono::seconds(10)));
    // Destroying the update has to end the running download itself: the stall time-out of 600000
    // ms is ten minutes. Neither an error nor a closing dialog may be shown on the way.
    update.reset();
    EXPECT_TRUE(view.messages().empty());
    EXPECT_TRUE(view.eventsStarting("close").isEmpty());
}

TEST_F(SelfUpdateFixture, ProgressLabelAndBar)
{
    // A megabyte is 1 << 20 bytes, shown with three decimals: 13107200 / 1048576 is 12.5 and gives
    // "12.500 MB".
    EXPECT_EQ(SelfUpdate::progressText(10 << 20, 1 << 20, "Have downloaded"), "10.000 MB Have downloaded:1.000 MB ");
    EXPECT_EQ(SelfUpdate::progressText(13107200, 3145728, "Have downloaded"), "12.500 MB Have downloaded:3.000 MB ");
    auto update = makeUpdate();
    update->setUpdateDlgProgressView(10 << 20, 1 << 20);
    // 1049600 of 10485760 bytes is 10.01 percent. This is still 10 as a whole number, so the bar
    // is not sent again.
    update->setUpdateDlgProgressView(10 << 20, (1 << 20) + 1024);  // same percent
    update->setUpdateDlgProgressView(10 << 20, 10 << 20);
    // A total of 0 must neither be divided by nor move the bar, so the list below ends with 100.
    update->setUpdateDlgProgressView(0, 0);
    EXPECT_EQ(view.eventsStarting("bar:"), QStringList({"bar:10/100", "bar:100/100"}));
    const QStringList labels = view.eventsStarting("label:");
    // Only a lower bound: the step of 1024 bytes may or may not give a label of its own.
    ASSERT_GE(labels.size(), 2);
    EXPECT_EQ(labels.first(), "label:10.000 MB Have downloaded:1.000 MB ");
    EXPECT_TRUE(labels.contains("label:10.000 MB Have downloaded:10.000 MB "));
}

}  // namespace
