#include "platform/module_loader.h"

#include "platform/module_image.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

#include <map>
#include <mutex>
#include <optional>

namespace module_loader {

namespace {

std::mutex &tablesMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Tables found, by module and layout; failures are looked for again.
std::map<std::pair<QString, int>, const void *> &loadedTables()
{
    static std::map<std::pair<QString, int>, const void *> tables;
    return tables;
}

// Set by searchOnlyIn.
std::optional<QStringList> &onlyDirs()
{
    static std::optional<QStringList> dirs;
    return dirs;
}

QString programDir()
{
    // Without an application object (a plain test), the process's own file.
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
}

const void *tableFrom(const QString &path, int table_version, QString *error)
{
    QLibrary library(path);
    if (!library.load()) {
        *error = library.errorString();
        return nullptr;
    }
    const auto entry = reinterpret_cast<Entry>(library.resolve(MODULE_ENTRY));
    if (!entry) {
        *error = QStringLiteral("%1 has no entry %2").arg(path, QString::fromLatin1(MODULE_ENTRY));
        return nullptr;
    }
    const void *table = entry(VKR_TOOL_VERSION, table_version);
    if (!table)
        *error = QStringLiteral("%1 was built for another version of the tool").arg(path);
    return table;
}

}  // namespace

QStringList moduleDirs(const QString &program_dir)
{
    const QString program = QDir::cleanPath(program_dir);
    // Beside the program first: an unpacked update carries its modules there.
    QStringList dirs{program};
    if (const QString installed = QDir::cleanPath(program + "/" + VKR_INSTALLED_MODULE_DIR); installed != program)
        dirs << installed;
    // An installed copy never loads the modules of the tree it was built from.
    const QString build = QDir::cleanPath(QStringLiteral(VKR_BUILD_DIR));
    if (program == build || program.startsWith(build + "/"))
        dirs << QDir::cleanPath(QStringLiteral(VKR_BUILD_MODULE_DIR));
    return dirs;
}

void searchOnlyIn(const QStringList &dirs)
{
    std::lock_guard lock(tablesMutex());
    onlyDirs() = dirs.isEmpty() ? std::nullopt : std::optional<QStringList>(dirs);
    loadedTables().clear();
}

const void *loadTable(const QString &module, int table_version, QString *error)
{
    std::lock_guard lock(tablesMutex());
    const auto key = std::make_pair(module, table_version);
    if (const auto found = loadedTables().find(key); found != loadedTables().end())
        return found->second;
    QStringList reasons;
    for (const QString &dir : onlyDirs().value_or(moduleDirs(programDir()))) {
        if (!QFileInfo(dir).isDir())
            continue;
        QString reason;
        if (const QString file = dir + "/" + moduleFileName(module);
            QFileInfo::exists(file) && !moduleImageIsWhole(file, reason)) {
            reasons << reason;
            continue;
        }
        if (const void *table = tableFrom(dir + "/" + module, table_version, &reason)) {
            loadedTables()[key] = table;
            return table;
        }
        reasons << reason;
    }
    if (error)
        *error = reasons.isEmpty() ? QStringLiteral("the module %1 is not installed").arg(module)
                                   : reasons.join(QStringLiteral("; "));
    return nullptr;
}

}  // namespace module_loader
