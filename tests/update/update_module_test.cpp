/*
 * Checks what the update calls do when the loader cannot find the update module. The fixture
 * points the loader at an empty directory, and a query, a download and an unzip must then each
 * fail with no_module and name the path that was tried. Reading a signed reply and refusing bad
 * input are expected to work as usual, because they happen before the module is needed.
 */
#include "update/package_files.h"
#include "update/signed_offer.h"

#include "language/language.h"
#include "language/language_ctrl.h"
#include "platform/module_loader.h"
#include "update/app_package.h"
#include "update/update_version.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// No update module anywhere the loader looks.
class UnreachableUpdateModule : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(empty.isValid() && root.isValid());
        module_loader::searchOnlyIn({empty.path()});
    }
    // The search path outlives the fixture, whose temporary directory is deleted with it, so it is
    // reset here.
    void TearDown() override { module_loader::searchOnlyIn({}); }

    QTemporaryDir empty;
    QTemporaryDir root;
};

}  // namespace

TEST_F(UnreachableUpdateModule, EveryUpdateCallThatNeedsItNamesTheMissingModule)
{
    const QString zip = root.filePath("tool.zip");
    ASSERT_TRUE(writeZip(zip, {{"vkr38xx-dld", "new", EXECUTABLE}}));
    const PublisherKeys keys = makePublisherKeys();
    const UpdateVersion client(keys.public_key, {500, 500});
    // Reading the reply must succeed without the module; otherwise the download below would fail
    // for the offer instead.
    const ServerVersion offer = UpdateVersion::readServerReply(
        QString::fromUtf8(signedReply(describe(readAll(zip), "tool.zip"), "http://127.0.0.1:9/tool.zip", keys.secret)),
        keys.public_key);
    ASSERT_TRUE(offer.ok);

    const UpdateProblem problems[] = {
        client.getServerVersion(QStringLiteral("http://127.0.0.1:9/version")).problem,
        client.downloadServerVersion(offer, root.path(), QStringLiteral("saved.zip"), {}).problem,
        unzipAppFile(zip, root.path(), QStringLiteral("vkr38xx-dld")).problem,
    };
    for (const UpdateProblem &problem : problems) {
        EXPECT_EQ(problem.error, UpdateError::no_module);
        EXPECT_TRUE(problem.detail.contains(empty.path() + "/vkr38xx-update")) << problem.detail.toStdString();
    }
    // The zip written above is the only entry left, so the failed calls put nothing into their
    // target directory.
    EXPECT_EQ(treeOf(root.path()), QStringList{"tool.zip"});

    const struct {
        int mode;
        const char *sentence;
    } languages[] = {{0, "无法加载本工具的更新模块："}, {1, "The tool's update module could not be loaded: "}};
    for (const auto &language : languages) {
        LanguageControl control;
        ASSERT_TRUE(control.load(languageStringTable(), LanguageControl::defaultModeNames(), language.mode));
        // problems[2] is the unzip failure; its detail follows the translated sentence unchanged.
        EXPECT_EQ(updateProblemText(control, problems[2]), QString::fromUtf8(language.sentence) + problems[2].detail);
    }
}

// A start without an update server, and an offer refused before anything is
// fetched, do without the module: the network is not loaded for them.
TEST_F(UnreachableUpdateModule, WhatIsRefusedBeforeAskingNeedsNoModule)
{
    const UpdateVersion client(makePublisherKeys().public_key, {500, 500});
    EXPECT_EQ(client.getServerVersion(QString()).problem.error, UpdateError::address);
    EXPECT_EQ(client.getServerVersion(QStringLiteral("file:///etc/hostname")).problem.error, UpdateError::address);
    // A default offer has no signature; loading the module first would give no_module here.
    EXPECT_EQ(client.downloadServerVersion({}, root.path(), QStringLiteral("saved.zip"), {}).problem.error,
              UpdateError::no_signature);
}
