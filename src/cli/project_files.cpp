#include "project_files.h"

#include "gol.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

// A JSON project file is a few kilobytes; anything far larger is not one.
constexpr qint64 JSON_PROJECT_MAX_SIZE = 16 * 1024 * 1024;

bool loadJson(Gol &gol, const QString &path, Project &project, QString &error)
{
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly) || in.size() > JSON_PROJECT_MAX_SIZE) {
        error = QStringLiteral("cannot read %1").arg(path);
        return false;
    }
    const QByteArray text = in.readAll();
    const auto file = ProjectDict::parse(text.constData(), text.constData() + text.size(), nullptr, false);
    if (file.is_discarded() || !file.is_object() || !file.contains("cur_chip") || !file.contains("project")
        || !file["cur_chip"].is_string()) {
        error = QStringLiteral("%1 is not a JSON project file").arg(path);
        return false;
    }
    const QString chip_name = QString::fromStdString(file["cur_chip"].get<std::string>());
    if (!gol.chip.getNameOfChip(chip_name)) {
        error = QStringLiteral("%1 names an unknown chip \"%2\"").arg(path, chip_name);
        return false;
    }
    gol.chip.setNameOfChip(chip_name);
    Project loaded;
    // The chip first: its sector size aligns the programs as they load.
    loaded.setChip(gol.chip.chip_ctrl);
    loaded.setProjectDict(file["project"]);
    if (loaded.name.getName().trimmed().isEmpty()) {
        error = QStringLiteral("%1 holds a project without a name").arg(path);
        return false;
    }
    project.copy(loaded);
    return true;
}

bool loadIni(Gol &gol, const QString &path, Project &project, QString &error)
{
    Project loaded;
    if (!loaded.loadFromConfigFile(path)) {
        error = QStringLiteral("%1 is not a project file").arg(path);
        return false;
    }
    if (!gol.chip.getNameOfChip(loaded.chip_name)) {
        error = QStringLiteral("%1 names an unknown chip \"%2\"").arg(path, loaded.chip_name);
        return false;
    }
    gol.chip.setNameOfChip(loaded.chip_name);
    project.copy(loaded);
    return true;
}

} // namespace

QString absoluteArg(const QString &path)
{
    return path.isEmpty() ? path : QDir::cleanPath(QDir::current().absoluteFilePath(path));
}

bool loadProjectFile(Gol &gol, const QString &path, Project &project, QString &error)
{
    const QFileInfo info(path);
    if (!info.isFile()) {
        error = QStringLiteral("no such project file: %1").arg(path);
        return false;
    }
    const QString suffix = info.suffix().toLower();
    if (suffix != QLatin1String("json") && suffix != QLatin1String("ini")) {
        error = QStringLiteral("%1: a project file ends in .ini or .json").arg(path);
        return false;
    }
    const QString absolute = info.absoluteFilePath();
    QDir::setCurrent(info.absolutePath());
    return suffix == QLatin1String("json") ? loadJson(gol, absolute, project, error)
                                           : loadIni(gol, absolute, project, error);
}

bool saveJsonProjectFile(const Project &project, const QString &path)
{
    ProjectDict dict = project.getProjectDict();
    const QFileInfo info(path);
    const QDir target = info.absoluteDir();
    auto &files = dict["program"]["file"];
    const std::vector<Program> &programs = project.program.pg();
    for (std::size_t i = 0; i < files.size() && i < programs.size(); ++i) {
        const QString name = QString::fromStdString(files[i][1].get<std::string>());
        if (!name.isEmpty()) {
            files[i][1] = target.relativeFilePath(QDir::current().absoluteFilePath(name)).toStdString();
            continue;
        }
        // A project file holds the program data but not their files: keep the
        // data in a binary file beside the JSON project file.
        const QString bin = info.completeBaseName() + QStringLiteral("_program%1.bin").arg(i + 1);
        const Bytes &data = programs[i].data();
        QSaveFile out(target.filePath(bin));
        if (!out.open(QIODevice::WriteOnly)
            || out.write(reinterpret_cast<const char *>(data.data()), qint64(data.size())) != qint64(data.size())
            || !out.commit())
            return false;
        files[i][1] = bin.toStdString();
    }
    if (auto file = dict["encrypt"].find("file"); file != dict["encrypt"].end() && file->is_string()
        && !file->get<std::string>().empty()) {
        const QString name = QString::fromStdString(file->get<std::string>());
        *file = target.relativeFilePath(QDir::current().absoluteFilePath(name)).toStdString();
    }
    ProjectDict out = ProjectDict::object();
    out["cur_chip"] = project.chip_name.toStdString();
    out["project"] = dict;
    const std::string text = out.dump(4, ' ', true) + "\n";
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly)
           && file.write(text.data(), qint64(text.size())) == qint64(text.size()) && file.commit();
}
