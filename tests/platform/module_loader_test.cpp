// Modules are found in the build tree's module folder, give their table for
// this build only, and a missing one is named.
#include "test_module_table.h"

#include "platform/module_loader.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The same module asked for a table layout it was not built with.
struct LaterLayout {
    static constexpr int VERSION = TestModuleTable::VERSION + 1;
};

TEST(ModuleLoader, GivesTheTableOfTheModuleBuiltWithTheTool)
{
    QString error;
    const auto *table = module_loader::load<TestModuleTable>(QStringLiteral("vkr_test_module"), &error);
    ASSERT_NE(table, nullptr) << error.toStdString();
    EXPECT_EQ(table->answer(), 42);
    EXPECT_EQ(module_loader::load<TestModuleTable>(QStringLiteral("vkr_test_module")), table);
}

TEST(ModuleLoader, RefusesAModuleBuiltForAnotherLayout)
{
    QString error;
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
    ASSERT_NE(module_loader::load<TestModuleTable>(QStringLiteral("vkr_test_module")), nullptr);
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    module_loader::searchOnlyIn({empty.path()});
    QString error;
    EXPECT_EQ(module_loader::load<TestModuleTable>(QStringLiteral("vkr_test_module"), &error), nullptr);
    EXPECT_TRUE(error.contains(QStringLiteral("vkr_test_module"))) << error.toStdString();
    module_loader::searchOnlyIn({});
    EXPECT_NE(module_loader::load<TestModuleTable>(QStringLiteral("vkr_test_module")), nullptr);
}

TEST(ModuleLoader, AnInstalledProgramNeverLoadsTheBuildTreesModules)
{
    const QStringList installed = module_loader::moduleDirs(QStringLiteral("/opt/tool/bin"));
    EXPECT_EQ(installed, QStringList({QStringLiteral("/opt/tool/bin"),
                                      QDir::cleanPath(QStringLiteral("/opt/tool/bin/") + VKR_INSTALLED_MODULE_DIR)}));
    const QStringList built = module_loader::moduleDirs(QStringLiteral(VKR_BUILD_DIR "/tests/platform"));
    EXPECT_EQ(built.size(), installed.size() + 1);
    EXPECT_EQ(built.back(), QDir::cleanPath(QStringLiteral(VKR_BUILD_MODULE_DIR)));
}

}  // namespace
