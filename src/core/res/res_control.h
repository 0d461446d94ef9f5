#pragma once

#include <QString>
#include <optional>
#include <utility>
#include <vector>

// Finds the tool's shipped files and icons by key. Resources live in "res/"
// beside the program (an installed tree); a build run from its build folder
// falls back to the source tree's res/ folder.
class ResControl {
public:
    enum class Slash { forward, back };
    using KeyTable = std::vector<std::pair<QString, QString>>;

    // Key -> file name tables, in display order.
    static const KeyTable &res_icon_name();
    static const KeyTable &res_file_name();

    // The program's folder and the fallback resource root (VKR_SOURCE_RES_DIR).
    ResControl();
    ResControl(QString program_dir, QString fallback_res_dir);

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
    QString fallback_res_dir_;
};
