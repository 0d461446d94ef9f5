/*
 * Turns short resource keys into the paths of icons and documents in the res folder. A key is
 * looked up in a fixed table, its file name is joined to a relative path, and getRealPath makes
 * that absolute, trying the program's folder first and then the fallback folders given at
 * construction. An unknown key gives nullopt or an empty path rather than an error.
 */
#include "res/res_control.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>

namespace {

const QString RES_FOLDER = "res";

Q_LOGGING_CATEGORY(lcRes, "vkr.res")

std::optional<QString> lookup(const ResControl::KeyTable &table, const QString &key)
{
    // A plain scan with an exact, case-sensitive match; the first entry wins if a key stands
    // twice.
    for (const auto &[k, file] : table) {
        if (k == key)
            return file;
    }
    return std::nullopt;
}

QString join(const QString &folder, const QString &name, ResControl::Slash slash)
{
    return folder + (slash == ResControl::Slash::back ? "\\" : "/") + name;
}

} // namespace

const ResControl::KeyTable &ResControl::res_icon_name()
{
    // Built on the first call and shared from then on, so the returned reference stays valid.
    static const KeyTable table{
        {"select", "select.ico"},     {"unselect", "unselect.ico"},   {"sel", "sel.ico"},
        {"blank", "blank.ico"},       {"language", "language.ico"},   {"help", "help_file.ico"},
        {"chip", "chip.ico"},         {"rate", "rate.ico"},           {"export", "export.ico"},
        {"project", "project.ico"},   {"program", "program.ico"},     {"sector", "erase_sector.ico"},
        {"full", "erase_full.ico"},   {"file", "file.ico"},           {"logo", "logo.ico"},
        {"efile", "edit_file.ico"},   {"load", "load.ico"},           {"reload", "reload.ico"},
        {"save", "save.ico"},         {"save_cfg", "save_cfg.ico"},   {"remove", "remove.ico"},
        {"d_kst_chip", "dld_kst_chip.ico"}, {"d_kst", "dld_kst.ico"}, {"d_chip", "dld_chip.ico"},
        {"times", "times.ico"},       {"password", "password.ico"},   {"setting", "setting.ico"},
        {"param", "param.ico"},       {"start", "start.ico"},         {"run", "run.ico"},
    };
    return table;
}

const ResControl::KeyTable &ResControl::res_file_name()
{
    static const KeyTable table{
        {"cn_doc", QString::fromUtf8("vkr38xx 烧录工具用户指南.pdf")},
        {"en_doc", "vkr38xx download tool user's guide.pdf"},
        {"kst_full_app", "Kestrel2.1_bootloader_app.bin"},
    };
    return table;
}

// Needs the QCoreApplication to exist, since Qt finds the program's folder through it.
ResControl::ResControl()
    : ResControl(QCoreApplication::applicationDirPath(), fallbackRoots(QCoreApplication::applicationDirPath()))
{
}

ResControl::ResControl(QString program_dir, QStringList fallback_res_dirs)
    : program_dir_(std::move(program_dir)), fallback_res_dirs_(std::move(fallback_res_dirs))
{
}

QStringList ResControl::fallbackRoots(const QString &program_dir, const QString &build_dir)
{
    // Both folders are cleaned the same way, or the comparison below could miss over a ".." or a
    // doubled slash.
    const QString program = QDir::cleanPath(program_dir);
    QStringList roots{QDir::cleanPath(program + "/" + VKR_INSTALLED_RES_DIR)};
    // An installed copy never reads the tree it was built from.
    const QString build = QDir::cleanPath(build_dir);
    // The added slash keeps /a/build2 from counting as inside /a/build. An empty build folder is
    // ruled out first, because the prefix would then be "/" and match any absolute path.
    if (!build.isEmpty() && (program == build || program.startsWith(build + "/")))
        roots << QDir::cleanPath(VKR_SOURCE_RES_DIR);
    return roots;
}

QString ResControl::getRealPath(const QString &path) const
{
    // Brings the accepted spellings to one form: "res\image\run.ico", "./res/image/run.ico" and
    // "/res/image/run.ico" all become the last. For "./" only the dot is removed, as its slash is
    // the leading one.
    QString rel = QString(path).replace('\\', '/');
    if (rel.startsWith("./"))
        rel.remove(0, 1);
    if (!rel.startsWith('/'))
        rel.prepend('/');
    const QString beside = QDir::cleanPath(program_dir_ + rel);
    // Only paths under res have fallbacks; another path is returned beside the program whether it
    // exists or not.
    if (QFileInfo::exists(beside) || !rel.startsWith("/" + RES_FOLDER + "/"))
        return QDir::toNativeSeparators(beside);
    for (const QString &root : fallback_res_dirs_) {
        // A fallback root stands for the res folder itself, so "/res" is cut off:
        // "/res/image/run.ico" is looked up as root + "/image/run.ico".
        const QString found = QDir::cleanPath(root + rel.mid(RES_FOLDER.size() + 1));
        if (!root.isEmpty() && QFileInfo::exists(found))
            return QDir::toNativeSeparators(found);
    }
    // A shipped file missing everywhere is a broken installation; say where it was looked for.
    qCWarning(lcRes).noquote() << "resource not found:" << rel.mid(1) << "(looked in" << program_dir_
                               << "and" << fallback_res_dirs_.join(", ") + ")";
    // The caller still gets a path to show or try, so a result that is not empty does not mean the
    // file exists.
    return QDir::toNativeSeparators(beside);
}

QString ResControl::getImagePath(Slash slash)
{
    return join(RES_FOLDER, "image", slash);
}

QString ResControl::getFilePath(Slash slash)
{
    return join(RES_FOLDER, "file", slash);
}

std::optional<QString> ResControl::getIconName(const QString &key)
{
    return lookup(res_icon_name(), key);
}

std::optional<QString> ResControl::getFileName(const QString &key)
{
    return lookup(res_file_name(), key);
}

QString ResControl::getIconPath(const QString &key, Slash slash)
{
    const std::optional<QString> name = getIconName(key);
    return name ? join(getImagePath(slash), *name, slash) : QString();
}

QString ResControl::getFile(const QString &key, Slash slash)
{
    const std::optional<QString> name = getFileName(key);
    return name ? join(getFilePath(slash), *name, slash) : QString();
}

QString ResControl::getIconRealPath(const QString &key) const
{
    // The separator does not matter here, as getRealPath accepts both.
    const QString path = getIconPath(key, Slash::back);
    return path.isEmpty() ? path : getRealPath(path);
}

QString ResControl::getFileRealPath(const QString &key) const
{
    const QString path = getFile(key, Slash::back);
    return path.isEmpty() ? path : getRealPath(path);
}

// Returns only a path that exists, or an empty text. The relative path is tried first, against the
// current working directory, which may differ from the program's folder.
QString ResControl::findFile(const QString &key) const
{
    const QString rel = getFile(key);
    if (rel.isEmpty())
        return rel;
    if (QFileInfo::exists(rel))
        return rel;
    const QString real = getFileRealPath(key);
    return QFileInfo::exists(real) ? real : QString();
}
