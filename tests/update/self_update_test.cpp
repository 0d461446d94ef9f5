/*
 * Runs the whole self-update against a loopback server, from the version query through download,
 * verification and unpacking to starting the new program. The fixture builds the program folder of
 * a running copy in a temporary directory, signs package descriptions with keys made for the test
 * and serves them. A recording view gives the queued answers to questions and keeps the messages
 * and events, while starting and removing programs is just noted down. Most tests therefore follow
 * one order: serve a package, queue the answers, make the update, start it, wait for it, then
 * compare messages, events, requests and files.
 */
#include "update/loopback_http_server.h"
#include "update/package_files.h"
#include "update/recording_update_view.h"
#include "update/signed_offer.h"
#include "update/self_update.h"

#include "language/language.h"
#include "language/language_ctrl.h"
#include "package_signer.h"
#include "version/version.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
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
        ASSERT_TRUE(language.load(languageStringTable(), LanguageControl::defaultModeNames(), 1));
        // The keys are made anew for each test; the secret one signs the replies, the public one
        // goes to the update.
        keys = makePublisherKeys();
        program = root.filePath("tool-0.0.8/vkr38xx-dld");
        ASSERT_TRUE(QDir().mkpath(root.filePath("tool-0.0.8/lib")));
        // The temporary QFile creates an empty file and closes it at once. The program only has to
        // exist, as it is never run.
        QFile(program).open(QIODevice::WriteOnly);
    }

    // Serves the zip made of members at path, described (and changed by edit
    // before it is signed) as version of run mode 2 named "tool-0.0.9.zip".
    // Returns the package.
    QByteArray servePackage(const std::vector<ZipMember> &members, long long version = 9000,
                            const std::function<void(UpdateManifest &)> &edit = {}, const QString &path = PACKAGE_PATH)
    {
        // The zip is built under the root but deleted once read, so that comparisons of the tree
        // do not find it.
        const QString zip = root.filePath("made.zip");
        EXPECT_TRUE(writeZip(zip, members));
        Route package;
        package.body = readAll(zip);
        QFile::remove(zip);
        server.setRoute(path, package);
        // The description is made from the very bytes served. edit runs before signing, so an
        // edited description still carries a valid signature and is refused for its content.
        UpdateManifest manifest = describe(package.body, "tool-0.0.9.zip", version);
        if (edit)
            edit(manifest);
        Route reply;
        reply.body = signedReply(manifest, server.url(path), keys.secret);
        server.setRoute(UPDATE_VERSION_PATH, reply);
        // Kept so that a test can alter the reply after it was signed.
        last_reply = reply.body;
        return package.body;
    }

    std::unique_ptr<SelfUpdate> makeUpdate(int mode = 2, UpdateTimeouts timeouts = {2000, 2000})
    {
        // Both callbacks record the call and report success, so nothing is run or deleted and the
        // old folder stays on disk. They hold a pointer to the fixture, so the update must not
        // outlive it.
        SelfInstall install{program, mode,
                            [this](const QString &executable) {
                                started << executable;
                                return true;
                            },
                            [this](const QString &target, bool whole_folder) {
                                // A trailing slash marks the removal of a whole folder, to tell it
                                // from that of a single file.
                                removed << (target + (whole_folder ? "/" : ""));
                                return true;
                            }};
        return std::make_unique<SelfUpdate>(version, language, view, server.url(UPDATE_VERSION_PATH), install,
                                            keys.public_key, timeouts);
    }

    QStringList messageTexts() const
    {
        QStringList texts;
        // One line per message, as "title | text | informative text", so the order and wording of
        // all messages can be compared at once.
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
    // Read when makeUpdate() is called, so a test that needs another program path has to set it
    // before.
    QString program;
    QStringList started;
    QStringList removed;
    QByteArray last_reply;  // of servePackage
};

// A package that passes every check: the program one folder down, with its run bit, and a library
// in a subfolder.
const std::vector<ZipMember> GOOD_PACKAGE{{"tool-0.0.9/vkr38xx-dld", "#!/bin/sh\n", EXECUTABLE},
                                          {"tool-0.0.9/lib/libQt6Core.so.6", "lib"}};

TEST_F(SelfUpdateFixture, StartCheckInstallsTheNewVersionAndRemovesTheOldFolder)
{
    servePackage(GOOD_PACKAGE);
    // Answers are queued in the order of the questions, before the update starts.
    view.answerNext(true);  // update
    view.answerNext(true);  // delete the old version
    auto update = makeUpdate();
    update->startCheckUpdate();
    // The update goes on after the call returns, so results may be looked at only after waiting.
    update->wait();

    EXPECT_EQ(messageTexts(),
              QStringList({"Version update | A new version is found: vkr38xx download tool V0.0.009 | Do you want to update?",
                           "Update to download | Download successful! | Do you want to delete the old version?"}));
    EXPECT_EQ(view.messages()[0].mode, MessageMode::YesNo);
    EXPECT_EQ(view.messages()[0].icon, MessageIcon::Question);
    const QString installed = QDir::cleanPath(root.filePath("tool-0.0.9/vkr38xx-dld"));
    EXPECT_EQ(started, QStringList{installed});
    // The program lies in a folder of its own, so all of tool-0.0.8 is handed over for removal.
    // The folder still appears in the tree below because the callback just records the call.
    EXPECT_EQ(removed, QStringList{QDir::cleanPath(root.filePath("tool-0.0.8")) + "/"});
    EXPECT_EQ(readAll(installed), "#!/bin/sh\n");
    EXPECT_TRUE(QFileInfo(installed).isExecutable());
    // The package is gone once unpacked.
    EXPECT_EQ(treeOf(root.path()), QStringList({"tool-0.0.8/", "tool-0.0.8/lib/", "tool-0.0.8/vkr38xx-dld",
                                                "tool-0.0.9/", "tool-0.0.9/lib/", "tool-0.0.9/lib/libQt6Core.so.6",
                                                "tool-0.0.9/vkr38xx-dld"}));
    const QStringList events = view.events();
    // Stops here if too few events came, since the checks below take the first and the last two
    // from the list.
    ASSERT_GE(events.size(), 4);
    EXPECT_EQ(events.first(), "open:Update to download|");
    EXPECT_TRUE(events.contains("bar:100/100"));
    // The progress window closes before the tool itself does.
    EXPECT_EQ(events.mid(events.size() - 2), QStringList({"close", "close tool"}));
}

TEST_F(SelfUpdateFixture, KeepingTheOldCopyStillRunsTheNewOne)
{
    servePackage(GOOD_PACKAGE);
    view.answerNext(true);
    // Declining the removal must not stop the update: the new program is started and the old tool
    // closes all the same.
    view.answerNext(false);
    auto update = makeUpdate();
    update->startCheckUpdate();
    update->wait();
    EXPECT_EQ(started.size(), 1);
    EXPECT_TRUE(removed.isEmpty());
    EXPECT_EQ(view.events().last(), "close tool");
}

TEST_F(SelfUpdateFixture, StartCheckStaysSilentUnlessNewerAndAccepted)
{
    // The running version is 8000, so 8000 and 7999 are no news. Just the declined offer shows a
    // message, which is the question itself.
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
    for (const auto &c : cases) {
        view.reset();
        servePackage(GOOD_PACKAGE, c.version);
        // servePackage() has just set a good reply, so the 404 has to replace it afterwards.
        if (!c.reachable) {
            Route missing;
            missing.status = 404;
            server.setRoute(UPDATE_VERSION_PATH, missing);
        }
        view.answerNext(c.answer);
        auto update = makeUpdate();
        update->startCheckUpdate();
        update->wait();
        EXPECT_EQ(int(view.messages().size()), c.messages) << c.name;
        EXPECT_TRUE(view.events().isEmpty()) << c.name;
        // The server counts over all cases, so a single download in any of them would show from
        // then on.
        EXPECT_EQ(server.requests(PACKAGE_PATH), 0) << c.name;
    }
    EXPECT_TRUE(started.isEmpty());
}

TEST_F(SelfUpdateFixture, DevelopmentRunIsNeverReplaced)
{
    servePackage(GOOD_PACKAGE);
    view.answerNext(true);
    // Mode 0 is the development run. The notice has just an Ok button, and the queued yes must not
    // lead to an installation.
    auto update = makeUpdate(0);
    update->startCheckUpdate();
    update->wait();
    ASSERT_EQ(view.messages().size(), 1u);
    EXPECT_EQ(view.messages()[0].mode, MessageMode::Ok);
    EXPECT_EQ(view.messages()[0].text, "A new version is found: vkr38xx download tool V0.0.009");
    EXPECT_TRUE(view.messages()[0].informative.contains("package manager"));
    // Asked for directly, past the dialog, the installation must be refused as well.
    EXPECT_EQ(update->startUpdate(false, update->queryServer()), UpdateError::cannot_install);
    EXPECT_EQ(server.requests(PACKAGE_PATH), 0);
    EXPECT_TRUE(started.isEmpty());
}

TEST_F(SelfUpdateFixture, RefusedPackagesAreNeverUnpackedOrStarted)
{
    // Describes what goes wrong on the way. In all kinds but whole, the signed description stays
    // right and only the transfer of the package is spoiled.
    enum class Transfer { whole, other_bytes, truncated, no_length, not_found, stalled, drip };
    const ZipMember exe{"tool-0.0.9/vkr38xx-dld", "x", EXECUTABLE};
    const QString outside = root.filePath("outside");
    ASSERT_TRUE(QDir().mkpath(outside));
    const struct {
        const char *name;
        std::vector<ZipMember> members;
        Transfer transfer;
        std::function<void()> prepare;  // the target before the update
        const char *message;
        const char *reason;
    } cases[] = {
        {"other bytes", GOOD_PACKAGE, Transfer::other_bytes, {}, "Download failed!",
         "The package's SHA-256 differs from its description."},
        {"truncated body", GOOD_PACKAGE, Transfer::truncated, {}, "Download failed!",
         "The connection ended before the whole package arrived."},
        {"no content length", GOOD_PACKAGE, Transfer::no_length, {}, "Download failed!",
         "The server did not announce the package's size."},
        {"status 404", GOOD_PACKAGE, Transfer::not_found, {}, "Download failed!",
         "The update server answered with status 404."},
        {"stalling server", GOOD_PACKAGE, Transfer::stalled, {}, "Download failed!",
         "The download stalled: nothing arrived for too long."},
        {"slow drip", GOOD_PACKAGE, Transfer::drip, {}, "Download failed!",
         "The download took longer than the package's size allows."},
        {"dot-dot name", {exe, {"../escaped", "x"}}, Transfer::whole, {}, "Unzip failed",
         "The package holds a member that cannot be unpacked safely (outside the folder, a link, a special file or a "
         "duplicate)."},
        {"symbolic link member", {exe, {"tool-0.0.9/lib", "/usr/lib", SYMLINK}}, Transfer::whole, {}, "Unzip failed",
         "The package holds a member that cannot be unpacked safely (outside the folder, a link, a special file or a "
         "duplicate)."},
        {"two folders deep", {{"tool-0.0.9/bin/vkr38xx-dld", "x", EXECUTABLE}}, Transfer::whole, {}, "Unzip failed",
         "The package holds no executable of this tool at its top or one folder down."},
        {"a link to a folder outside in the target", GOOD_PACKAGE, Transfer::whole,
         [&] {
             ASSERT_TRUE(QDir().mkpath(root.filePath("tool-0.0.9")));
             ASSERT_TRUE(QFile::link("../outside", root.filePath("tool-0.0.9/lib")));
         },
         "Unzip failed", "A symbolic link stands where the package has a folder: tool-0.0.9/lib"},
        {"a file where the package has a folder", GOOD_PACKAGE, Transfer::whole,
         [&] {
             ASSERT_TRUE(QDir().mkpath(root.filePath("tool-0.0.9")));
             QFile(root.filePath("tool-0.0.9/lib")).open(QIODevice::WriteOnly);
         },
         "Unzip failed", "A file stands where the package has a folder, or the reverse: tool-0.0.9/lib"},
    };
    // Taken before the first case. Each case has to return to this state, or its leftovers would
    // change the next one.
    const QStringList clean = treeOf(root.path());
    for (const auto &c : cases) {
        view.reset();
        // Sets the good package and its signed reply first; a broken transfer then replaces the
        // package's route alone.
        const QByteArray genuine = servePackage(c.members);
        if (c.transfer != Transfer::whole) {
            Route broken;
            broken.body = genuine;
            // Flips one bit in the middle byte. The size stays right, so only the hash can reveal
            // it.
            if (c.transfer == Transfer::other_bytes)
                broken.body[genuine.size() / 2] = static_cast<char>(genuine[genuine.size() / 2] ^ 1);
            // Half the body is sent although the length announces all of it. The truncated case
            // then closes the connection, the stalled one keeps it open and silent.
            broken.send = c.transfer == Transfer::truncated || c.transfer == Transfer::stalled ? genuine.size() / 2 : -1;
            broken.stall = c.transfer == Transfer::stalled;
            broken.framing = c.transfer == Transfer::no_length ? Route::Framing::none : Route::Framing::length;
            broken.status = c.transfer == Transfer::not_found ? 404 : 200;
            // Never quiet long enough for the stall timer, far too slow for the deadline.
            broken.drip_bytes = c.transfer == Transfer::drip ? 10 : 0;
            // Ten bytes every 20 ms come to about 500 bytes a second. The interval has no effect
            // in the other cases, where drip_bytes is 0.
            broken.drip_ms = 20;
            server.setRoute(PACKAGE_PATH, broken);
        }
        if (c.prepare)
            c.prepare();
        // Taken after prepare, so the planted link or file belongs to what must still be there
        // afterwards.
        const QStringList before = treeOf(root.path());
        view.answerNext(true);
        // Only the cases that test a time-out get a short one, so a slow machine cannot turn another case into one.
        const UpdateTimeouts timeouts = c.transfer == Transfer::drip      ? UpdateTimeouts{5000, 5000, 1000000, 100}
                                        : c.transfer == Transfer::stalled ? UpdateTimeouts{5000, 300}
                                                                          : UpdateTimeouts{5000, 5000};
        auto update = makeUpdate(2, timeouts);
        update->startCheckUpdate();
        update->wait();

        // The first message is the question whether to update, the second the failure.
        ASSERT_EQ(view.messages().size(), 2u) << c.name;
        EXPECT_EQ(view.messages()[1].title, "Update to download") << c.name;
        EXPECT_EQ(view.messages()[1].icon, MessageIcon::Critical) << c.name;
        EXPECT_EQ(view.messages()[1].text, c.message) << c.name;
        EXPECT_EQ(view.messages()[1].informative, c.reason) << c.name;
        const QString package = QDir::cleanPath(root.filePath("tool-0.0.9.zip"));
        // A package that arrived whole and verified but cannot be unpacked is kept and shown to
        // the user. After a failed download nothing is kept and the window just closes.
        const bool package_stays = QString(c.message) == "Unzip failed";
        EXPECT_EQ(view.events().last(), package_stays ? "reveal:" + package : "close") << c.name;
        QStringList after = before;
        if (package_stays)
            after << "tool-0.0.9.zip";
        // The package name was added at the end, while treeOf() lists entries in order.
        after.sort();
        EXPECT_EQ(treeOf(root.path()), after) << c.name;
        EXPECT_TRUE(started.isEmpty()) << c.name;
        QFile::remove(package);
        // Takes away the planted link or file itself, before its folder is deleted with everything
        // in it.
        QFile::remove(root.filePath("tool-0.0.9/lib"));
        QDir(root.filePath("tool-0.0.9")).removeRecursively();
        EXPECT_EQ(treeOf(root.path()), clean) << c.name;
    }
    // Checked once after all cases: nothing may have been written through the planted link.
    EXPECT_EQ(treeOf(outside), QStringList());
    EXPECT_FALSE(QFileInfo::exists(root.filePath("escaped")));
}

TEST_F(SelfUpdateFixture, ReplayedUnderOtherNamesItNeverTouchesThoseFiles)
{
    // The download folder holds the user's own files: one of the name the
    // address ends in, one of the name the package is saved under.
    QFile bashrc(root.filePath(".bashrc"));
    ASSERT_TRUE(bashrc.open(QIODevice::WriteOnly));
    bashrc.write("mine");
    bashrc.close();
    QFile taken(root.filePath("tool-0.0.9.zip"));
    ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
    taken.write("also mine");
    taken.close();
    // The address ends in ".bashrc" while the signed description still says "tool-0.0.9.zip". Both
    // names are taken in the download folder, so neither file may be overwritten.
    servePackage(GOOD_PACKAGE, 9000, {}, "/dl/.bashrc");
    const QStringList before = treeOf(root.path());
    view.answerNext(true);
    // Keeps the old copy, so just one program start is expected and no removal.
    view.answerNext(false);
    auto update = makeUpdate();
    update->startCheckUpdate();
    update->wait();

    EXPECT_EQ(started, QStringList{QDir::cleanPath(root.filePath("tool-0.0.9/vkr38xx-dld"))});
    // The tree lists names alone, so the contents are compared to show that neither file was
    // written to.
    EXPECT_EQ(readAll(bashrc.fileName()), "mine");
    EXPECT_EQ(readAll(taken.fileName()), "also mine");
    QStringList after = before + QStringList({"tool-0.0.9/", "tool-0.0.9/lib/", "tool-0.0.9/lib/libQt6Core.so.6",
                                              "tool-0.0.9/vkr38xx-dld"});
    after.sort();
    // The package went to "tool-0.0.9_1.zip" and is gone once unpacked.
    EXPECT_EQ(treeOf(root.path()), after);
}

TEST_F(SelfUpdateFixture, RefusedOffersAreNeverFetched)
{
    // edit changes the description before it is signed, tamper changes the reply afterwards. Where
    // the query already fails, install is not used and stays none.
    const struct {
        const char *name;
        long long version;
        std::function<void(UpdateManifest &)> edit;
        std::function<QByteArray(QByteArray)> tamper;  // the reply on its way
        UpdateError query;    // the check's result
        UpdateError install;  // startUpdate's answer to a query that went through
    } cases[] = {
        {"older version announced as newer", 7000, {},
         [](QByteArray reply) { return reply.replace("version=7000\n", "version=99999\n"); }, UpdateError::bad_signature,
         UpdateError::none},
        {"designer line", 9000, {}, [](QByteArray reply) { return reply.replace("\nsign=", "\ndesigner="); },
         UpdateError::no_signature, UpdateError::none},
        {"another product", 9000, [](UpdateManifest &m) { m.product = "VKR999xDldTool"; }, {},
         UpdateError::wrong_product, UpdateError::none},
        {"older version", 7000, {}, {}, UpdateError::none, UpdateError::not_newer},
        {"same version", 8000, {}, {}, UpdateError::none, UpdateError::not_newer},
        {"single-file package", 9000, [](UpdateManifest &m) { m.run_mode = 1; }, {}, UpdateError::none,
         UpdateError::wrong_run_mode},
    };
    // One listing serves all cases, because none of them may change a file.
    const QStringList before = treeOf(root.path());
    for (const auto &c : cases) {
        view.reset();
        servePackage(GOOD_PACKAGE, c.version, c.edit);
        if (c.tamper) {
            Route reply;
            // Works on the signed reply. In the first case version=7000 becomes version=99999,
            // which would count as newer if the signature were not checked.
            reply.body = c.tamper(last_reply);
            server.setRoute(UPDATE_VERSION_PATH, reply);
        }
        view.answerNext(true);
        auto update = makeUpdate();
        const ServerVersion offer = update->queryServer();
        EXPECT_EQ(offer.problem.error, c.query) << c.name;
        // An offer that passed the query is refused for installation with its own error. One that
        // failed it is refused with the query's error, even when it is just to be downloaded.
        if (c.query == UpdateError::none)
            EXPECT_EQ(update->startUpdate(false, offer), c.install) << c.name;
        else
            EXPECT_EQ(update->startUpdate(true, offer), c.query) << c.name;
        // The check at start shows nothing of a refused reply.
        update->startCheckUpdate();
        update->wait();
        // A newer version of another run mode is still announced with one message; the older,
        // equal and refused ones stay silent.
        EXPECT_EQ(view.messages().size(), c.install == UpdateError::wrong_run_mode ? 1u : 0u) << c.name;
        EXPECT_TRUE(view.events().isEmpty()) << c.name;
    }
    // Checked after the loop, for all cases together: each refusal has to come before the
    // download.
    EXPECT_EQ(server.requests(PACKAGE_PATH), 0);
    EXPECT_EQ(treeOf(root.path()), before);
    EXPECT_TRUE(started.isEmpty());
}

TEST_F(SelfUpdateFixture, SingleFileUnpackedInPlaceIsNotOfferedForRemoval)
{
    // Replaces the program path of the fixture before makeUpdate() reads it. The package holds a
    // file of the same name at its top, so it is unpacked over the running one.
    program = root.filePath("vkr38xx-dld.AppImage");
    QFile(program).open(QIODevice::WriteOnly);
    // Run mode 1 has to match the mode given to makeUpdate() below, or the package would be
    // refused as in the test before.
    servePackage({{"vkr38xx-dld.AppImage", "new", EXECUTABLE}}, 9000, [](UpdateManifest &m) { m.run_mode = 1; });
    view.answerNext(true);
    auto update = makeUpdate(1);
    update->startCheckUpdate();
    update->wait();
    // Just the question whether to update. The new program has taken the old one's place, so
    // asking to delete the old version would offer up the new file.
    ASSERT_EQ(view.messages().size(), 1u);
    EXPECT_EQ(started, QStringList{QDir::cleanPath(program)});
    EXPECT_TRUE(removed.isEmpty());
    EXPECT_EQ(readAll(program), "new");
}

TEST_F(SelfUpdateFixture, DownloadOnlyKeepsTheVerifiedPackageUnderTheVersionsName)
{
    // A development run saves beside the working directory.
    const QString saved_cwd = QDir::currentPath();
    // Two levels, because the package is saved in the parent of the working directory: work then
    // holds the downloads and cwd.
    ASSERT_TRUE(QDir().mkpath(root.filePath("work/cwd")));
    ASSERT_TRUE(QDir::setCurrent(root.filePath("work/cwd")));
    // The same version as the running one may be fetched, not installed.
    servePackage(GOOD_PACKAGE, version.version);
    auto update = makeUpdate(0);
    const ServerVersion server_version = update->queryServer();
    ASSERT_TRUE(server_version.ok);
    QStringList saved;
    // The second round finds the name of the first one taken and has to save under a name ending
    // in "_1".
    for (int i = 0; i < 2; ++i) {
        // The first argument asks for a download without installation. The callback gets the
        // result and the mode of the running copy, here 0.
        ASSERT_EQ(update->startUpdate(true, server_version, [&](const DownloadResult &result, int mode) {
            EXPECT_TRUE(result.ok);
            EXPECT_EQ(mode, 0);
            saved << result.path;
        }), UpdateError::none);
        // Waits before the next round, so that the callback has run and the first file is in
        // place.
        update->wait();
    }
    // The working directory belongs to the whole process, and this one is deleted with the
    // fixture, so the old one is restored.
    QDir::setCurrent(saved_cwd);
    const QString folder = QDir::cleanPath(root.filePath("work"));
    ASSERT_EQ(saved.size(), 2);
    // The name comes from the signed version name, here for 8000, and not from "tool-0.0.9.zip",
    // the file name in the description.
    EXPECT_EQ(saved[0], folder + "/vkr38xx download tool V0.0.008.zip");
    EXPECT_EQ(saved[1], folder + "/vkr38xx download tool V0.0.008_1.zip");
    EXPECT_EQ(treeOf(folder), QStringList({"cwd/", "vkr38xx download tool V0.0.008.zip",
                                           "vkr38xx download tool V0.0.008_1.zip"}));
    EXPECT_EQ(view.events().first(), "open:Dwonload|");
    EXPECT_TRUE(started.isEmpty());
}

TEST_F(SelfUpdateFixture, ClosingDuringAStalledDownloadEndsItSilently)
{
    Route stalled;
    // servePackage() also sets the normal route; the one below replaces it with half the body and
    // a connection that stays open.
    stalled.body = servePackage(GOOD_PACKAGE);
    stalled.send = stalled.body.size() / 2;
    stalled.stall = true;
    server.setRoute(PACKAGE_PATH, stalled);
    SelfInstall install{program, 2, [](const QString &) { return true; }, [](const QString &, bool) { return true; }};
    // Left to its stall time-out the download would outlast the test's time limit.
    auto update = std::make_unique<SelfUpdate>(version, language, view, server.url(UPDATE_VERSION_PATH), install,
                                               keys.public_key, UpdateTimeouts{2000, 600000});
    ASSERT_EQ(update->startUpdate(false, update->queryServer()), UpdateError::none);
    // The first progress label shows that the download is under way. Without this wait, the update
    // could be destroyed before anything had arrived.
    ASSERT_TRUE(view.waitForEvent("label:", std::chrono::seconds(10)));
    // Destroying the update has to end the download. The user closed it, so neither an error
    // message nor a close event may follow.
    update.reset();
    EXPECT_TRUE(view.messages().empty());
    EXPECT_TRUE(view.eventsStarting("close").isEmpty());
}

TEST_F(SelfUpdateFixture, ProgressLabelAndBar)
{
    // Sizes are divided by 1048576 and shown with three decimals: 13107200 bytes give 12.500 MB
    // and 3145728 give 3.000 MB.
    EXPECT_EQ(SelfUpdate::progressText(10 << 20, 1 << 20, "Have downloaded"), "10.000 MB Have downloaded:1.000 MB ");
    EXPECT_EQ(SelfUpdate::progressText(13107200, 3145728, "Have downloaded"), "12.500 MB Have downloaded:3.000 MB ");
    auto update = makeUpdate();
    update->setUpdateDlgProgressView(10 << 20, 1 << 20);
    // 1049600 of 10485760 bytes are 10.01 percent, still 10 as a whole number, so the bar gets no
    // second event.
    update->setUpdateDlgProgressView(10 << 20, (1 << 20) + 1024);  // same percent
    update->setUpdateDlgProgressView(10 << 20, 10 << 20);
    // A total of 0 has no percentage, and no bar event may come of it.
    update->setUpdateDlgProgressView(0, 0);
    EXPECT_EQ(view.eventsStarting("bar:"), QStringList({"bar:10/100", "bar:100/100"}));
    const QStringList labels = view.eventsStarting("label:");
    // Guards the access to the first label below, which would be invalid on an empty list.
    ASSERT_GE(labels.size(), 2);
    EXPECT_EQ(labels.first(), "label:10.000 MB Have downloaded:1.000 MB ");
    EXPECT_TRUE(labels.contains("label:10.000 MB Have downloaded:10.000 MB "));
}

}  // namespace
