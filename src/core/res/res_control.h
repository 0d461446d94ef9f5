#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

// Finds the tool's shipped files and icons by key. Resources live in "res/"
// beside the program (a program folder), else in the resource root of an
// installed tree (share/vkr38xx-dld/res beside the program's bin folder); a
// program run from the build tree also falls back to the source tree's res/.
class ResControl {
public:
    enum class Slash { forward, back };
    using KeyTable = std::vector<std::pair<QString, QString>>;

    // Key -> file name tables, in display order.
    static const KeyTable &res_icon_name();
    static const KeyTable &res_file_name();

    // The program's folder and its fallbackRoots.
    ResControl();
    ResControl(QString program_dir, QStringList fallback_res_dirs);

    // The resource roots tried after the program folder, in order: the
    // installed root relative to program_dir, then the source tree's res/
    // when program_dir lies inside build_dir.
    static QStringList fallbackRoots(const QString &program_dir, const QString &build_dir = VKR_BUILD_DIR);

    // Absolute, native form of a path relative to the program folder.
    QString getRealPath(const QString &path) const;

    static QString getImagePath(Slash slash = Slash::forward);
    static QString getFilePath(Slash slash = Slash::forward);
    static std::optional<QString> getIconName(const QString &key);
    static std::optional<QString> getFileName(const QString &key);
    // Paths relative to the working directory; "" for an unknown key.
    static QString getIconPath(const QString &key, Slash slash = Slash::forward);
    static QString getFile(const QString &key, Slash slash = Slash::forward);
    // Resolved by getRealPath; "" for an unknown key.
    QString getIconRealPath(const QString &key) const;
    QString getFileRealPath(const QString &key) const;
    // The relative path when it exists, else the resolved one when that exists, else "".
    QString findFile(const QString &key) const;

private:
    QString program_dir_;
    QStringList fallback_res_dirs_;
};
