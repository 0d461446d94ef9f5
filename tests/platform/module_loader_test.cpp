// Modules are found in the build tree's module folder, give their table for
// this build only, and a missing one is named.
#include "test_module_table.h"

#include "platform/module_image.h"
#include "platform/module_loader.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The same module asked for a table layout it was not built with.
struct LaterLayout {
    // Comes to 2, as the test module's table has version 1. The constant is all load() needs from
    // this type, since the request is refused.
    static constexpr int VERSION = TestModuleTable::VERSION + 1;
};

TEST(ModuleLoader, GivesTheTableOfTheModuleBuiltWithTheTool)
{
    QString error;
    const auto *table = module_loader::load<TestModuleTable>(QStringLiteral("vkr_test_module"), &error);
    ASSERT_NE(table, nullptr) << error.toStdString();
    EXPECT_EQ(table->answer(), 42);
    // Asking again must give the same table address, so callers may load repeatedly.
    EXPECT_EQ(module_loader::load<TestModuleTable>(QStringLiteral("vkr_test_module")), table);
}

TEST(ModuleLoader, RefusesAModuleBuiltForAnotherLayout)
{
    QString error;
    // The module file exists and is whole; only the requested version differs, and the message
    // must tell that apart from a missing module.
    EXPECT_EQ(module_loader::load<LaterLayout>(QStringLiteral("vkr_test_module"), &error), nullptr);
    EXPECT_TRUE(error.contains(QStringLiteral("another version"))) << error.toStdString();
}

TEST(ModuleLoader, NamesAModuleThatIsNotThere)
{
    QString error;
    EXPECT_EQ(module_loader::load<TestModuleTable>(QStringLiteral("vkr_no_such_module"), &error), nullptr);
    EXPECT_TRUE(error.contains(QStringLiteral("vkr_no_such_module"))) << error.toStdString();
}

TEST(ModuleLoader, SearchesOnlyTheFoldersItIsPointedAt)
{
    // Loaded first on purpose: a module already in the process must not answer for a folder that
    // does not hold it.
    ASSERT_NE(module_loader::load<TestModuleTable>(QStringLiteral("vkr_test_module")), nullptr);
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    module_loader::searchOnlyIn({empty.path()});
    QString error;
    EXPECT_EQ(module_loader::load<TestModuleTable>(QStringLiteral("vkr_test_module"), &error), nullptr);
    EXPECT_TRUE(error.contains(QStringLiteral("vkr_test_module"))) << error.toStdString();
    // An empty list brings back the usual folders, as the next load shows. The setting outlasts
    // the test, so leaving it would make later loads fail.
    module_loader::searchOnlyIn({});
    EXPECT_NE(module_loader::load<TestModuleTable>(QStringLiteral("vkr_test_module")), nullptr);
}

// A module file cut short (an interrupted copy) is refused with what is
// missing; mapped as it is, it would fault the process.
TEST(ModuleLoader, RefusesAModuleFileCutShortAndTakesAWholeCopy)
{
    QFile built(QStringLiteral(VKR_BUILD_MODULE_DIR "/") + moduleFileName(QStringLiteral("vkr_test_module")));
    ASSERT_TRUE(built.open(QIODevice::ReadOnly));
    const QByteArray whole = built.readAll();
    QTemporaryDir cut, copy;
    ASSERT_TRUE(cut.isValid() && copy.isValid());
    const auto write = [](const QTemporaryDir &dir, const QByteArray &bytes) {
        QFile file(dir.filePath(moduleFileName(QStringLiteral("vkr_test_module"))));
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    // Half of the file keeps its beginning intact, so a look at the first bytes alone would not
    // reveal the cut.
    ASSERT_TRUE(write(cut, whole.left(whole.size() / 2)));
    ASSERT_TRUE(write(copy, whole));

    module_loader::searchOnlyIn({cut.path()});
    QString error;
    EXPECT_EQ(module_loader::load<TestModuleTable>(QStringLiteral("vkr_test_module"), &error), nullptr);
    EXPECT_TRUE(error.contains(QStringLiteral("is cut short"))) << error.toStdString();
    // The cut file comes first in the search, so the loader has to go on to the next folder after
    // refusing it.
    module_loader::searchOnlyIn({cut.path(), copy.path()});
    const auto *table = module_loader::load<TestModuleTable>(QStringLiteral("vkr_test_module"), &error);
    // Reset before the ASSERT, which would leave the test early and the search folders changed.
    module_loader::searchOnlyIn({});
    ASSERT_NE(table, nullptr) << error.toStdString();
    EXPECT_EQ(table->answer(), 42);
}

TEST(ModuleLoader, AnInstalledProgramNeverLoadsTheBuildTreesModules)
{
    // A program outside the build tree gets two folders: its own, and the installed module folder
    // relative to it.
    const QStringList installed = module_loader::moduleDirs(QStringLiteral("/opt/tool/bin"));
    EXPECT_EQ(installed, QStringList({QStringLiteral("/opt/tool/bin"),
                                      QDir::cleanPath(QStringLiteral("/opt/tool/bin/") + VKR_INSTALLED_MODULE_DIR)}));
    // A program inside the build tree gets one folder more, the build's module folder, and it
    // comes last.
    const QStringList built = module_loader::moduleDirs(QStringLiteral(VKR_BUILD_DIR "/tests/platform"));
    EXPECT_EQ(built.size(), installed.size() + 1);
    EXPECT_EQ(built.back(), QDir::cleanPath(QStringLiteral(VKR_BUILD_MODULE_DIR)));
}

}  // namespace
