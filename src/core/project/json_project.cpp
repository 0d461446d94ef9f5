#include "project/json_project.h"

#include "gol.h"

#include "fun/function.h"
#include "fun/json_text.h"
#include "project/project.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

namespace {

// A JSON project file is a few kilobytes; anything far larger is not one.
constexpr qint64 JSON_PROJECT_MAX_SIZE = 16 * 1024 * 1024;

QString loadFailed(const Gol &gol, const QString &path, const QString &detail)
{
    return QStringLiteral("%1: %2. %3").arg(path, detail, gol.language.getStr(QStringLiteral("load_fail")));
}

QString fromJson(const ProjectDict &text)
{
    return QString::fromStdString(text.get<std::string>());
}

QString hexAddress(std::int64_t value)
{
    return QStringLiteral("0x") + QStringLiteral("%1").arg(value, 6, 16, QLatin1Char('0')).toUpper();
}

// A relative name with no file in the working directory is looked for beside
// the project file; found there, it becomes that file's absolute path.
QString resolveName(const QString &name, const QDir &project_dir, BesideFiles &beside)
{
    if (name.isEmpty() || QDir::isAbsolutePath(name) || QFileInfo(name).isFile())
        return name;
    const QString there = QDir::cleanPath(project_dir.absoluteFilePath(name));
    if (!QFileInfo(there).isFile())
        return name;
    beside.insert(there);
    return there;
}

bool isFilePair(const ProjectDict &pair)
{
    return pair.is_array() && pair.size() == 2 && pair[0].is_number_integer() && pair[0].get<std::int64_t>() >= 0
           && pair[1].is_string();
}

// The program pairs of a project dictionary; none when it has no list.
const ProjectDict *programFiles(const ProjectDict &dict)
{
    if (!dict.is_object() || !dict.contains("program") || !dict["program"].is_object())
        return nullptr;
    const ProjectDict &program = dict["program"];
    return program.contains("file") && program["file"].is_array() ? &program["file"] : nullptr;
}

void resolveNames(ProjectDict &dict, const QDir &project_dir, BesideFiles &beside)
{
    if (programFiles(dict))
        for (ProjectDict &pair : dict["program"]["file"])
            if (isFilePair(pair))
                pair[1] = resolveName(fromJson(pair[1]), project_dir, beside).toStdString();
    if (dict.is_object() && dict.contains("encrypt") && dict["encrypt"].is_object()) {
        ProjectDict &encrypt = dict["encrypt"];
        if (encrypt.contains("file") && encrypt["file"].is_string())
            encrypt["file"] = resolveName(fromJson(encrypt["file"]), project_dir, beside).toStdString();
    }
}

// Names every program pair of given that did not come into project;
// resolved holds the same pairs with the names as they were loaded.
void noteLeftOut(const QString &path, const ProjectDict &given, const ProjectDict &resolved, const Project &project,
                 ProjectFileLoad &load)
{
    const ProjectDict *given_files = programFiles(given);
    const ProjectDict *files = programFiles(resolved);
    if (!files)
        return;
    if (!std::all_of(files->begin(), files->end(), isFilePair)) {
        load.warnings << QStringLiteral("%1: the program list is not a list of [address, file] pairs; "
                                        "no program is taken from it").arg(path);
        return;
    }
    const std::vector<Program> &programs = project.program.pg();
    std::vector<bool> taken(programs.size(), false);
    for (std::size_t i = 0; i < files->size(); ++i) {
        const QString name = fromJson((*files)[i][1]);
        const std::int64_t addr = (*files)[i][0].get<std::int64_t>();
        // The set keeps each name relative to the working directory.
        const QString held = name.isEmpty() ? name : QDir::cleanPath(QDir::current().relativeFilePath(Function::getAbsPath(name)));
        bool found = false;
        for (std::size_t k = 0; k < programs.size() && !found; ++k)
            if (!taken[k] && programs[k].name() == held && programs[k].addr() == addr)
                taken[k] = found = true;
        if (found)
            continue;
        Program probe({.align = 1});
        const LeftOutProgram left{i, fromJson((*given_files)[i][1]), addr, probe.loadProgramFile(name, addr).ok};
        load.left_out.push_back(left);
        load.warnings << QStringLiteral("program file %1 at %2 %3; it is left out of the project")
                             .arg(left.file, hexAddress(addr),
                                  left.loads ? QStringLiteral("lies outside the program area or overlaps another program")
                                             : QStringLiteral("does not load"));
    }
}

void loadJson(Gol &gol, const QString &path, Project &project, ProjectFileLoad &load)
{
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly) || in.size() > JSON_PROJECT_MAX_SIZE) {
        load.error = loadFailed(gol, path, QStringLiteral("the file cannot be read"));
        return;
    }
    const QByteArray text = in.readAll();
    const auto file = parseJsonText<ProjectDict>(std::string_view(text.constData(), std::size_t(text.size())));
    if (file.is_discarded() || !file.is_object() || !file.contains("cur_chip") || !file.contains("project")
        || !file["cur_chip"].is_string()) {
        load.error = loadFailed(gol, path, QStringLiteral("not a JSON project file with \"cur_chip\" and \"project\""));
        return;
    }
    const QString chip_name = fromJson(file["cur_chip"]);
    if (!gol.chip.getNameOfChip(chip_name)) {
        load.error = loadFailed(gol, path, QStringLiteral("unknown chip \"%1\"").arg(chip_name));
        return;
    }
    ProjectDict dict = file["project"];
    BesideFiles found;
    resolveNames(dict, QFileInfo(path).absoluteDir(), found);
    // As the window loads: the dictionary into a fresh project, then the chip,
    // whose area and sector alignment re-check the programs placed so far.
    Project loaded;
    ProjectName name;
    const bool named = dict.is_object() && dict.contains("name") && dict["name"].is_string()
                       && name.setName(QString::fromStdString(dict["name"].get<std::string>()))
                       && !name.getName().isEmpty();
    if (!named) {
        load.error = loadFailed(gol, path, QStringLiteral("the project has no name"));
        return;
    }
    gol.chip.setNameOfChip(chip_name);
    loaded.setProjectDictForChip(dict, gol.chip.chip_ctrl);
    noteLeftOut(path, file["project"], dict, loaded, load);
    project.copy(loaded);
    load.beside = found;
    load.ok = true;
}

void loadIni(Gol &gol, const QString &path, Project &project, ProjectFileLoad &load)
{
    Project loaded;
    if (!loaded.loadFromConfigFile(path)) {
        load.error = loadFailed(gol, path, QStringLiteral("not a project file"));
        return;
    }
    if (!loaded.bindToChip(gol.chip)) {
        load.error = loadFailed(gol, path, QStringLiteral("unknown chip \"%1\"").arg(loaded.chip_name));
        return;
    }
    gol.chip.setNameOfChip(loaded.chip_name);
    project.copy(loaded);
    load.ok = true;
}

bool writeBytes(const QString &path, const Bytes &data)
{
    QSaveFile out(path);
    return out.open(QIODevice::WriteOnly)
           && out.write(reinterpret_cast<const char *>(data.data()), qint64(data.size())) == qint64(data.size())
           && out.commit();
}

} // namespace

ProjectFileLoad loadProjectFile(Gol &gol, const QString &path, Project &project)
{
    ProjectFileLoad load;
    const QFileInfo info(path);
    if (!info.isFile()) {
        load.error = loadFailed(gol, path, QStringLiteral("no such file"));
        return load;
    }
    const QString suffix = info.suffix().toLower();
    if (suffix == QLatin1String("json"))
        loadJson(gol, path, project, load);
    else if (suffix == QLatin1String("ini"))
        loadIni(gol, path, project, load);
    else
        load.error = loadFailed(gol, path, QStringLiteral("a project file ends in .ini or .json"));
    return load;
}

bool saveJsonProjectFile(const Project &project, const QString &path, const BesideFiles &beside)
{
    const auto written = [&](const QString &name) {
        const QString absolute = Function::getAbsPath(name);
        return (beside.contains(absolute) ? absolute : name).toStdString();
    };
    ProjectDict dict = project.getProjectDict();
    const QFileInfo info(path);
    const QDir target = info.absoluteDir();
    auto &files = dict["program"]["file"];
    const std::vector<Program> &programs = project.program.pg();
    for (std::size_t i = 0; i < files.size() && i < programs.size(); ++i) {
        const QString name = fromJson(files[i][1]);
        if (!name.isEmpty()) {
            files[i][1] = written(name);
            continue;
        }
        // A project file holds the program data but not their files: keep the
        // data in a new binary file beside the JSON project file.
        const QString bin = Function::getFileName(
            target.path(), info.completeBaseName() + QStringLiteral("_program%1.bin").arg(i + 1));
        if (!writeBytes(target.filePath(bin), programs[i].data()))
            return false;
        files[i][1] = Function::getRelPath(target.filePath(bin)).toStdString();
    }
    if (auto file = dict["encrypt"].find("file"); file != dict["encrypt"].end() && file->is_string())
        *file = written(fromJson(*file));
    ProjectDict out = ProjectDict::object();
    out["cur_chip"] = project.chip_name.toStdString();
    out["project"] = dict;
    const std::string text = out.dump(4, ' ', true) + "\n";
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly)
           && file.write(text.data(), qint64(text.size())) == qint64(text.size()) && file.commit();
}
