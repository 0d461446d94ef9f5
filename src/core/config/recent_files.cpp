/*
 * Keeps a newest-first list of project files as a JSON array of strings inside a FaceConfig. The
 * reader filters whatever is stored, and the adder builds on that filtered list and writes the
 * whole array back, so unusable entries disappear with the next add. Saving the settings to disk
 * is left to the caller.
 */
#include "config/recent_files.h"

#include "config/face_config.h"

#include <QDir>
#include <QFileInfo>

namespace {

const std::string RECENT_KEY = "recent_files";

QString absoluteForm(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

} // namespace

ProjectFileKind projectFileKind(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix();
    if (suffix.compare(QLatin1String("ini"), Qt::CaseInsensitive) == 0)
        return ProjectFileKind::config;
    if (suffix.compare(QLatin1String("json"), Qt::CaseInsensitive) == 0)
        return ProjectFileKind::json;
    return ProjectFileKind::none;
}

QStringList recentFiles(const FaceConfig &cfg)
{
    QStringList files;
    const FaceConfig::Json stored = cfg.getConfigValue(RECENT_KEY);
    if (!stored.is_array())
        return files;
    // The limit counts kept entries, so skipped ones do not use up places.
    for (const FaceConfig::Json &entry : stored) {
        if (files.size() == RECENT_FILES_MAX)
            break;
        if (!entry.is_string())
            continue;
        const QString path = QString::fromStdString(entry.get<std::string>());
        if (projectFileKind(path) != ProjectFileKind::none && QFileInfo(path).isAbsolute() && !files.contains(path))
            files << path;
    }
    return files;
}

void addRecentFile(FaceConfig &cfg, const QString &path)
{
    if (path.isEmpty() || projectFileKind(path) == ProjectFileKind::none)
        return;
    const QString file = absoluteForm(path);
    QStringList files = recentFiles(cfg);
    // Removing before prepending moves a repeated file to the top; a ninth file makes nine
    // entries, and mid then drops the last.
    files.removeAll(file);
    files.prepend(file);
    FaceConfig::Json stored = FaceConfig::Json::array();
    for (const QString &entry : files.mid(0, RECENT_FILES_MAX))
        stored.push_back(entry.toStdString());
    cfg.setConfig(RECENT_KEY, std::move(stored));
}
