#include "update/package_files.h"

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
    void TearDown() override { module_loader::searchOnlyIn({}); }

    QTemporaryDir empty;
    QTemporaryDir root;
};

}  // namespace

TEST_F(UnreachableUpdateModule, EveryUpdateCallNamesTheMissingModule)
{
    const QString zip = root.filePath("tool.zip");
    ASSERT_TRUE(writeZip(zip, {{"vkr38xx-dld", "new", EXECUTABLE}}));
    const UpdateVersion client(QByteArray(32, '\1'), {500, 500});

    const UpdateProblem problems[] = {
        client.getServerVersion(QStringLiteral("http://127.0.0.1:9/version")).problem,
        client.downloadServerVersion({}, root.path(), QStringLiteral("tool.zip"), {}).problem,
        unzipAppFile(zip, root.path(), QStringLiteral("vkr38xx-dld")).problem,
    };
    for (const UpdateProblem &problem : problems) {
        EXPECT_EQ(problem.error, UpdateError::no_module);
        EXPECT_TRUE(problem.detail.contains(QLatin1String("vkr38xx-update"))) << problem.detail.toStdString();
    }
    EXPECT_EQ(treeOf(root.path()), QStringList{"tool.zip"});

    const struct {
        int mode;
        const char *sentence;
    } languages[] = {{0, "无法加载本工具的更新模块："}, {1, "The tool's update module could not be loaded: "}};
    for (const auto &language : languages) {
        LanguageControl control;
        ASSERT_TRUE(control.load(languageStringTable(), LanguageControl::defaultModeNames(), language.mode));
        EXPECT_EQ(updateProblemText(control, problems[2]), QString::fromUtf8(language.sentence) + problems[2].detail);
    }
}
