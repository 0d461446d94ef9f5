/*
 * Loads project files in two formats, saves the JSON one, and changes the MAC entry of a file
 * already on disk. A load builds a fresh Project and copies it into the caller's as its last step,
 * so a refusal leaves the caller's project as it was. For JSON the path runs from text to
 * dictionary, through the structure check, the lookup of file names and the chip, to a comparison
 * of what the project took with what the file gave. Strict reading refuses where lenient reading
 * warns. The functions that store a MAC value or a pool mark reread the file just before they
 * write it.
 */
#include "project/json_project.h"

#include "gol.h"

#include "fun/function.h"
#include "fun/hex_text.h"
#include "fun/json_text.h"
#include "platform/file_writer.h"
#include "project/project.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>

#include <algorithm>
#include <functional>

namespace {

// A JSON project file is a few kilobytes; anything far larger is not one.
constexpr qint64 JSON_PROJECT_MAX_SIZE = 16 * 1024 * 1024;

QString loadFailed(const Gol &gol, const QString &path, const QString &detail)
{
    // The three-argument arg() fills all places in one pass, so a path that itself contains "%2"
    // is not filled in a second time.
    return QStringLiteral("%1: %2. %3").arg(path, detail, gol.language.getStr(QStringLiteral("load_fail")));
}

// The value must hold a string, since get throws on another type; values that come from a file are
// tested before they get here.
QString fromJson(const ProjectDict &text)
{
    return QString::fromStdString(text.get<std::string>());
}

QString hexAddress(std::int64_t value)
{
    // toUpper applies to the digits alone, so the prefix keeps its small x: 0xabcd gives
    // "0x00ABCD". Six digits is the least width; longer addresses are not cut.
    return QStringLiteral("0x") + QStringLiteral("%1").arg(value, 6, 16, QLatin1Char('0')).toUpper();
}

bool isFilePair(const ProjectDict &pair)
{
    // The size is tested before the elements are touched. A floating-point address such as 1.0
    // fails, as does a negative one; an empty name passes.
    return pair.is_array() && pair.size() == 2 && pair[0].is_number_integer() && pair[0].get<std::int64_t>() >= 0
           && pair[1].is_string();
}

// A file that cannot be opened counts as different, so in doubt a strict load refuses the name.
// Two empty files count as the same.
bool sameContent(const QString &a, const QString &b)
{
    QFile first(a);
    QFile second(b);
    if (!first.open(QIODevice::ReadOnly) || !second.open(QIODevice::ReadOnly) || first.size() != second.size())
        return false;
    constexpr qint64 CHUNK = 64 * 1024;
    // The sizes are already known to be equal, so both files yield chunks of the same length until
    // the end. Reading in chunks keeps large images out of memory.
    while (!first.atEnd())
        if (first.read(CHUNK) != second.read(CHUNK))
            return false;
    return true;
}

// Where a relative name is looked up: the working directory and beside the
// project file. ambiguous names both when they are two different files.
struct NameLookup {
    QDir project_dir;
    bool strict = false;
    BesideFiles beside;
    // Keeps the first ambiguous name only: once it is set, resolveName makes no further
    // comparison, as one such name is enough to refuse the file.
    QString ambiguous;
};

// A relative name with no file in the working directory is looked for beside
// the project file; found there, it becomes that file's absolute path.
QString resolveName(const QString &name, NameLookup &lookup)
{
    if (name.isEmpty() || QDir::isAbsolutePath(name))
        return name;
    // The cleaned absolute path is the form that goes into beside, where saveJsonProjectFile later
    // looks names up by their absolute path.
    const QString there = QDir::cleanPath(lookup.project_dir.absoluteFilePath(name));
    if (QFileInfo(name).isFile()) {
        // Canonical paths follow symbolic links, so one file reached in two ways is not taken for
        // two. Contents are read last, when all the cheaper tests have left a doubt; two equal
        // copies are no ambiguity, because either gives the same data.
        const QString here = QFileInfo(name).canonicalFilePath();
        if (lookup.strict && lookup.ambiguous.isEmpty() && QFileInfo(there).isFile()
            && QFileInfo(there).canonicalFilePath() != here && !sameContent(here, there))
            lookup.ambiguous = QStringLiteral("\"%1\" names two different files, %2 in the working directory and %3 "
                                              "beside the project file; name one of them absolutely")
                                   .arg(name, QDir::cleanPath(QDir::current().absoluteFilePath(name)), there);
        return name;
    }
    // A name found in neither place stays as given. For a program, noteLeftOut then reports that
    // it does not load.
    if (!QFileInfo(there).isFile())
        return name;
    lookup.beside.insert(there);
    return there;
}

// The keys of a JSON project file, each with the type of its value.
enum class ValueType { Bool, Whole, Text, Bytes, Object, FileList };

// path is the chain of keys from the root of the file, joined with dots, exactly as
// structureErrors and refusedValue build it.
struct KeyRule {
    const char *path;  // "project.mac.addr"
    ValueType type;
};

// A key the file may hold needs its entry here, and so does each object above it: structureErrors
// descends only into keys listed as Object. Without an entry a strict load refuses the file and a
// lenient one warns.
constexpr KeyRule KEY_RULES[] = {
    {"cur_chip", ValueType::Text},
    {"project", ValueType::Object},
    {"project.name", ValueType::Text},
    {"project.program", ValueType::Object},
    {"project.program.er_full", ValueType::Bool},
    {"project.program.file", ValueType::FileList},
    {"project.mac", ValueType::Object},
    {"project.mac.select", ValueType::Bool},
    {"project.mac.enable", ValueType::Bool},
    {"project.mac.area", ValueType::Whole},
    {"project.mac.addr", ValueType::Whole},
    {"project.mac.len", ValueType::Whole},
    {"project.mac.data", ValueType::Bytes},
    {"project.mac.add", ValueType::Bool},
    {"project.mac.sidx", ValueType::Whole},
    {"project.mac.eidx", ValueType::Whole},
    {"project.mac.step", ValueType::Whole},
    {"project.mac.pool", ValueType::Bool},
    {"project.triad", ValueType::Object},
    {"project.triad.select", ValueType::Bool},
    {"project.triad.enable", ValueType::Bool},
    {"project.triad.sel", ValueType::Whole},
    {"project.encrypt", ValueType::Object},
    {"project.encrypt.select", ValueType::Bool},
    {"project.encrypt.enable", ValueType::Bool},
    {"project.encrypt.file", ValueType::Text},
    {"project.encrypt.hv_ignore", ValueType::Bool},
    {"project.rst", ValueType::Bool},
    {"project.mode", ValueType::Whole},
    {"project.auto", ValueType::Bool},
    {"project.offline", ValueType::Object},
    {"project.offline.enable", ValueType::Bool},
    {"project.offline.times", ValueType::Whole},
};

// Compares whole paths by content, so "project.mac" does not match "project.mac.addr". Null means
// that the key is unknown.
const KeyRule *ruleOf(const std::string &path)
{
    for (const KeyRule &rule : KEY_RULES)
        if (path == rule.path)
            return &rule;
    return nullptr;
}

// Whole and Bytes are decided by dictWhole and dictBytes, so this check accepts just what those
// conversions can turn into a value.
bool hasType(const ProjectDict &value, ValueType type)
{
    switch (type) {
    case ValueType::Bool:
        return value.is_boolean();
    case ValueType::Whole:
        return dictWhole(value).has_value();
    case ValueType::Text:
        return value.is_string();
    case ValueType::Bytes:
        return dictBytes(value).has_value();
    case ValueType::Object:
        return value.is_object();
    case ValueType::FileList:
        // An empty list passes, since all_of holds for no elements: a project may name no
        // programs.
        return value.is_array() && std::all_of(value.begin(), value.end(), isFilePair);
    }
    return false;
}

// The phrases carry their own article because structureErrors sets them behind "must be".
const char *typeName(ValueType type)
{
    switch (type) {
    case ValueType::Bool:
        return "true or false";
    case ValueType::Whole:
        return "a whole number";
    case ValueType::Text:
        return "a text";
    case ValueType::Bytes:
        return "a list of numbers 0-255";
    case ValueType::Object:
        return "an object";
    case ValueType::FileList:
        return "a list of [address, file] pairs";
    }
    return "";
}

// Every key of value that is unknown or has a value of the wrong type, in file order.
void structureErrors(const ProjectDict &value, const std::string &path, QStringList &found)
{
    // value must be an object, because key() fails on the elements of a list. loadJson tests the
    // root, and the recursion below enters a value only after hasType has found it to be an
    // object.
    for (auto it = value.begin(); it != value.end(); ++it) {
        // At the root path is empty and the key stands alone; one level down "project" and "mac"
        // become "project.mac".
        const std::string key = path.empty() ? it.key() : path + "." + it.key();
        const KeyRule *rule = ruleOf(key);
        // An unknown key is reported once and not entered, so the keys inside an unknown object
        // give no messages of their own.
        if (!rule)
            found << QStringLiteral("unknown key \"%1\"").arg(QString::fromStdString(key));
        else if (!hasType(*it, rule->type))
            found << QStringLiteral("\"%1\" must be %2").arg(QString::fromStdString(key), QLatin1String(typeName(rule->type)));
        else if (rule->type == ValueType::Object)
            structureErrors(*it, key, found);
    }
}

QString structureError(const ProjectDict &value, const std::string &path)
{
    QStringList found;
    structureErrors(value, path, found);
    // value(0) gives an empty string when the list is empty, so an empty result means that the
    // structure holds.
    return found.value(0);
}

// The first number, switch or byte list the project did not take as given.
QString refusedValue(const ProjectDict &given, const ProjectDict &taken, const std::string &path)
{
    for (auto it = given.begin(); it != given.end(); ++it) {
        const std::string key = path + "." + it.key();
        const KeyRule *rule = ruleOf(key);
        const auto kept = taken.find(it.key());
        // A key without a rule, or one the project does not give back, has nothing to be compared
        // with and is passed over.
        if (!rule || kept == taken.end())
            continue;
        // Objects are compared key by key, so the message can name the exact value: in "project",
        // a differing "len" under "mac" is reported as "project.mac.len".
        if (rule->type == ValueType::Object) {
            if (QString inner = refusedValue(*it, *kept, key); !inner.isEmpty())
                return inner;
        } else if ((rule->type == ValueType::Bool || rule->type == ValueType::Whole || rule->type == ValueType::Bytes)
                   && *it != *kept) {
            return QStringLiteral("\"%1\": %2 is out of range").arg(QString::fromStdString(key),
                                                                    QString::fromStdString(it->dump()));
        }
    }
    return {};
}


// The program pairs of a project dictionary; none when it has no list.
const ProjectDict *programFiles(const ProjectDict &dict)
{
    // On a const dictionary [] must not be used with a missing key, so contains comes before each
    // access.
    if (!dict.is_object() || !dict.contains("program") || !dict["program"].is_object())
        return nullptr;
    const ProjectDict &program = dict["program"];
    // The pointer leads into dict itself and is good only while dict lives and its list is not
    // replaced.
    return program.contains("file") && program["file"].is_array() ? &program["file"] : nullptr;
}

// Rewrites the names in place. The tests before each access also keep the non-const [] from adding
// empty "program" or "encrypt" entries; pairs of a wrong shape stay as they are.
void resolveNames(ProjectDict &dict, NameLookup &lookup)
{
    if (programFiles(dict))
        for (ProjectDict &pair : dict["program"]["file"])
            if (isFilePair(pair))
                pair[1] = resolveName(fromJson(pair[1]), lookup).toStdString();
    if (dict.is_object() && dict.contains("encrypt") && dict["encrypt"].is_object()) {
        ProjectDict &encrypt = dict["encrypt"];
        if (encrypt.contains("file") && encrypt["file"].is_string())
            encrypt["file"] = resolveName(fromJson(encrypt["file"]), lookup).toStdString();
    }
}

// Names every program pair of given that did not come into project;
// resolved holds the same pairs with the names as they were loaded.
void noteLeftOut(const ProjectDict &given, const ProjectDict &resolved, const Project &project,
                 ProjectFileLoad &load)
{
    // Both dictionaries hold the same list in the same order, as resolved is a copy in which only
    // names were rewritten. Index i therefore means the same pair in each.
    const ProjectDict *given_files = programFiles(given);
    const ProjectDict *files = programFiles(resolved);
    if (!files)
        return;
    // A list of another shape is named with the other values of the wrong type.
    if (!std::all_of(files->begin(), files->end(), isFilePair))
        return;
    const std::vector<Program> &programs = project.program.pg();
    // Marks programs already matched, so that each accounts for one pair at most. If the file
    // lists [0, "a.bin"] twice and the project holds it once, the first pair takes it and the
    // second is reported.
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
        // Loading the file alone, away from the project's other programs, separates the two
        // causes: if it loads here, its place in the project was the trouble, otherwise the file
        // itself.
        Program probe({.align = 1});
        const QFileInfo info(name);
        const ProgramLoad probed = probe.loadProgramFile(name, addr);
        // The message gets the name as the file gives it, while the probe used the resolved one.
        // The reason stays empty until the next statement, which reads left.loads.
        LeftOutProgram left{i, fromJson((*given_files)[i][1]), addr, probed.ok, {}};
        // The order matters: a successful probe rules out every file error, a missing file would
        // also count as unreadable, and the probe's own reason is used only when neither of these
        // explains the failure.
        left.reason = left.loads          ? QStringLiteral("lies outside the program area or overlaps another program")
                      : !info.exists()    ? QStringLiteral("does not load: no such file")
                      : !info.isReadable() ? QStringLiteral("does not load: the file cannot be read")
                      : !probed.reason.isEmpty() ? QStringLiteral("does not load: ") + probed.reason
                                                 : QStringLiteral("does not load");
        load.left_out.push_back(left);
        load.warnings << QStringLiteral("program file %1 at %2 %3; it is left out of the project")
                             .arg(left.file, hexAddress(addr), left.reason);
    }
}

void loadJson(Gol &gol, const QString &path, Project &project, ProjectFileOptions options, ProjectFileLoad &load)
{
    QFile in(path);
    // The size is tested before readAll, so a huge file is refused without being read into memory.
    if (!in.open(QIODevice::ReadOnly) || in.size() > JSON_PROJECT_MAX_SIZE) {
        load.error = loadFailed(gol, path, QStringLiteral("the file cannot be read"));
        return;
    }
    const QByteArray text = in.readAll();
    const auto file = parseJsonText<ProjectDict>(std::string_view(text.constData(), std::size_t(text.size())));
    // Only the presence of "project" is tested here. If it is not an object, strict reading
    // refuses it in structureError and lenient reading fails further down for want of a name.
    if (file.is_discarded() || !file.is_object() || !file.contains("cur_chip") || !file.contains("project")
        || !file["cur_chip"].is_string()) {
        load.error = loadFailed(gol, path, QStringLiteral("not a JSON project file with \"cur_chip\" and \"project\""));
        return;
    }
    if (options.strict) {
        // The last one would win unseen: refused, as any other doubt about the file.
        if (const std::string twice = duplicateJsonKey(std::string_view(text.constData(), std::size_t(text.size())));
            !twice.empty()) {
            load.error = loadFailed(gol, path, QStringLiteral("the key \"%1\" is given twice").arg(QString::fromStdString(twice)));
            return;
        }
        if (const QString refused = structureError(file, {}); !refused.isEmpty()) {
            load.error = loadFailed(gol, path, refused);
            return;
        }
    } else {
        // Lenient reading collects every structure error, where strict reading stops at the first,
        // and goes on to load with one warning for each.
        QStringList dropped;
        structureErrors(file, {}, dropped);
        for (const QString &why : dropped)
            load.warnings << QStringLiteral("%1; it is left out of the project").arg(why);
    }
    const QString chip_name = fromJson(file["cur_chip"]);
    // Tests the name without selecting the chip, so an unknown chip or a project without a name
    // leaves the selection in the catalogue alone.
    if (!gol.chip.getNameOfChip(chip_name)) {
        load.error = loadFailed(gol, path, QStringLiteral("unknown chip \"%1\"").arg(chip_name));
        return;
    }
    // A copy, because resolveNames rewrites it; file keeps the names as given, which noteLeftOut
    // needs for its messages.
    ProjectDict dict = file["project"];
    NameLookup lookup{QFileInfo(path).absoluteDir(), options.strict, {}, {}};
    resolveNames(dict, lookup);
    // Set in strict reading only; a lenient load takes the file in the working directory without a
    // word.
    if (!lookup.ambiguous.isEmpty()) {
        load.error = loadFailed(gol, path, lookup.ambiguous);
        return;
    }
    // As the window loads: the dictionary into a fresh project, then the chip,
    // whose area and sector alignment re-check the programs placed so far.
    Project loaded;
    // A trial object: the name is checked by the project's own rules before anything is loaded. A
    // missing, non-text, refused or empty name ends in the same error.
    ProjectName name;
    const bool named = dict.is_object() && dict.contains("name") && dict["name"].is_string()
                       && name.setName(QString::fromStdString(dict["name"].get<std::string>()))
                       && !name.getName().isEmpty();
    if (!named) {
        load.error = loadFailed(gol, path, QStringLiteral("the project has no name"));
        return;
    }
    // Comes before the next line, which hands the catalogue's chip_ctrl to the project.
    gol.chip.setNameOfChip(chip_name);
    loaded.setProjectDictForChip(dict, gol.chip.chip_ctrl);
    noteLeftOut(file["project"], dict, loaded, load);
    if (options.strict) {
        // Every program named must come in, and every value as it is given.
        const QString refused =
            !load.left_out.empty()
                ? QStringLiteral("program file %1 at %2 %3")
                      .arg(load.left_out.front().file, hexAddress(load.left_out.front().address), load.left_out.front().reason)
                : refusedValue(dict, loaded.getProjectDict(), "project");
        // A program left out takes precedence over a refused value. The warnings are dropped
        // because noteLeftOut has already listed the same programs there, and the error now says
        // why the load failed.
        if (!refused.isEmpty()) {
            load.error = loadFailed(gol, path, refused);
            load.warnings.clear();
            return;
        }
    }
    // The first change to the caller's project; no step after this one can refuse the file.
    project.copy(loaded);
    load.beside = lookup.beside;
    // Without a MAC entry this is a null dictionary, for which is_object below is false. The
    // conditional yields a temporary, and binding it to the const reference keeps it alive to the
    // end of the function.
    const ProjectDict &mac = file["project"].is_object() && file["project"].contains("mac") ? file["project"]["mac"] : ProjectDict();
    load.pooled = mac.is_object() && mac.contains("pool") && mac["pool"].is_boolean() && mac["pool"].get<bool>();
    load.ok = true;
}

// Strictness does not reach this format, so the options are not passed in; left_out, beside and
// pooled keep their defaults.
void loadIni(Gol &gol, const QString &path, Project &project, ProjectFileLoad &load)
{
    Project loaded;
    if (!loaded.loadFromConfigFile(path)) {
        load.error = loadFailed(gol, path, QStringLiteral("not a project file"));
        return;
    }
    // The project is bound first, so a chip name the catalogue refuses never becomes the selected
    // one.
    if (!loaded.bindToChip(gol.chip)) {
        load.error = loadFailed(gol, path, QStringLiteral("unknown chip \"%1\"").arg(loaded.chip_name));
        return;
    }
    gol.chip.setNameOfChip(loaded.chip_name);
    project.copy(loaded);
    load.ok = true;
}

} // namespace

ProjectFileLoad loadProjectFile(Gol &gol, const QString &path, Project &project, ProjectFileOptions options)
{
    ProjectFileLoad load;
    const QFileInfo info(path);
    // isFile is false for a folder as well as for a missing path.
    if (!info.isFile()) {
        load.error = loadFailed(gol, path, QStringLiteral("no such file"));
        return load;
    }
    // suffix() is the part behind the last dot, compared in lower case: "a.ini.json" and "A.JSON"
    // are both read as JSON.
    const QString suffix = info.suffix().toLower();
    if (suffix == QLatin1String("json"))
        loadJson(gol, path, project, options, load);
    else if (suffix == QLatin1String("ini"))
        loadIni(gol, path, project, load);
    else
        load.error = loadFailed(gol, path, QStringLiteral("a project file ends in .ini or .json"));
    return load;
}

bool saveJsonProjectFile(const Project &project, const QString &path, const BesideFiles &beside, QString *error)
{
    // Names listed in beside are written absolute, so they lead to the same file whatever the
    // working directory is; other names stay as the project holds them.
    const auto written = [&](const QString &name) {
        const QString absolute = Function::getAbsPath(name);
        return (beside.contains(absolute) ? absolute : name).toStdString();
    };
    ProjectDict dict = project.getProjectDict();
    const QFileInfo info(path);
    const QDir target = info.absoluteDir();
    auto &files = dict["program"]["file"];
    const std::vector<Program> &programs = project.program.pg();
    // Entry i of the dictionary's list is taken to be program i of the set, so both must keep the
    // same order. The second bound guards the access to programs[i].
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
        // The binary files are written before the JSON file that names them. If one fails, the
        // JSON file is not touched, though binary files written earlier in the loop remain.
        if (!FileWriter::write(target.filePath(bin), programs[i].data(), error))
            return false;
        files[i][1] = Function::getRelPath(target.filePath(bin)).toStdString();
    }
    if (auto file = dict["encrypt"].find("file"); file != dict["encrypt"].end() && file->is_string())
        *file = written(fromJson(*file));
    ProjectDict out = ProjectDict::object();
    out["cur_chip"] = project.chip_name.toStdString();
    out["project"] = dict;
    return FileWriter::write(path, out.dump(4, ' ', true) + "\n", error);
}

namespace {

// Changes the MAC entry of a JSON project file, the rest of the file as it was.
// How long a run waits for another run's write of the same file's MAC.
constexpr int MAC_LOCK_WAIT_MS = 10000;

// edit changes the MAC entry, or says why it must not be changed.
bool editJsonMac(const QString &path, const std::function<bool(ProjectDict &, QString &)> &edit, QString &error)
{
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly) || in.size() > JSON_PROJECT_MAX_SIZE) {
        error = QStringLiteral("%1 cannot be read").arg(path);
        return false;
    }
    const QByteArray text = in.readAll();
    auto file = parseJsonText<ProjectDict>(std::string_view(text.constData(), std::size_t(text.size())));
    if (file.is_discarded() || !file.is_object() || !file.contains("project") || !file["project"].is_object()) {
        error = QStringLiteral("%1 no longer reads as the JSON project file it was").arg(path);
        return false;
    }
    // [] adds a null "mac" when the project has none; the next lines turn that, or a value of
    // another type, into an empty object that edit can fill.
    ProjectDict &mac = file["project"]["mac"];
    if (!mac.is_object())
        mac = ProjectDict::object();
    // When edit refuses, it has set error itself and nothing is written.
    if (!edit(mac, error))
        return false;
    QString why;
    if (!FileWriter::write(path, file.dump(4, ' ', true) + "\n", &why)) {
        error = QStringLiteral("%1 cannot be written: %2").arg(path, why);
        return false;
    }
    return true;
}

bool readOnly(const QString &path, QString &error)
{
    const QFileInfo info(path);
    // A file marked read-only stays as it is, also for an administrator whom
    // the system would let replace it.
    const QFileDevice::Permissions writable{QFileDevice::WriteOwner | QFileDevice::WriteGroup
                                            | QFileDevice::WriteOther};
    // One write bit for owner, group or others is enough to count as writable: mode 0444 is
    // read-only, 0464 is not. A missing file is not read-only either; the later read reports it.
    if (info.exists() && !(info.permissions() & writable)) {
        error = QStringLiteral("%1 is read-only").arg(path);
        return true;
    }
    return false;
}

} // namespace

// The order is fixed: read-only test, lock, fresh read, comparison, write. Comparing outside the
// lock would let two runs both find the expected value and both store a successor. The lock is
// released when the function returns.
bool storeMacValue(const QString &path, const std::optional<Bytes> &expected, const Bytes &data, QString &error)
{
    if (readOnly(path, error))
        return false;
    // Runs in other processes move the same file's value: one at a time.
    QLockFile lock(path + QStringLiteral(".lock"));
    // A lock that cannot be made at all (a full disk, a read-only folder)
    // leaves the write to fail with the system's own reason.
    if (!lock.tryLock(MAC_LOCK_WAIT_MS) && lock.error() == QLockFile::LockFailedError) {
        error = QStringLiteral("%1 is held by another run (%2.lock)").arg(path, path);
        return false;
    }
    // Only called when expected is set, since it dereferences it. It returns false so that callers
    // can return its result directly.
    const auto taken = [&](const Bytes &held) {
        error = QStringLiteral("%1 holds %2 as the next MAC, not %3: another run took it meanwhile")
                    .arg(path, spacedHex(held), spacedHex(*expected));
        return false;
    };
    if (QFileInfo(path).suffix().toLower() == QLatin1String("ini")) {
        Project kept;
        if (!kept.loadFromConfigFile(path)) {
            error = QStringLiteral("%1 no longer reads as the project file it was").arg(path);
            return false;
        }
        if (expected && kept.mac.getData() != *expected)
            return taken(kept.mac.getData());
        // The project's own setter checks data; when it refuses, the file is left as it was.
        if (!kept.mac.setData(data)) {
            error = QStringLiteral("%1 no longer reads as the project file it was").arg(path);
            return false;
        }
        QString why;
        if (!kept.saveToConfigFile(path, &why)) {
            error = QStringLiteral("%1 cannot be written: %2").arg(path, why);
            return false;
        }
        return true;
    }
    return editJsonMac(
        path,
        [&](ProjectDict &mac, QString &) {
            // A missing "data" reads as null, which differs from every list, so an expected value
            // never matches a file without one.
            if (expected && mac.value("data", ProjectDict()) != ProjectDict(*expected)) {
                const ProjectDict held = mac.value("data", ProjectDict::array());
                Bytes bytes;
                // These bytes serve the message only; an element that is not an unsigned number is
                // shown as 00.
                for (const ProjectDict &b : held)
                    bytes.push_back(b.is_number_unsigned() ? std::uint8_t(b.get<unsigned>()) : 0);
                // taken writes to the outer error, the same string that editJsonMac passes as the
                // unnamed parameter.
                return taken(bytes);
            }
            mac["data"] = data;
            return true;
        },
        error);
}

// Without an expected value the comparison is skipped and whatever the file holds is replaced; the
// read-only test and the lock still apply.
bool storeMacValue(const QString &path, const Bytes &data, QString &error)
{
    return storeMacValue(path, std::nullopt, data, error);
}

bool markPooledProject(const QString &path, QString &error)
{
    if (QFileInfo(path).suffix().toLower() != QLatin1String("json")) {
        error = QStringLiteral("%1: a pool needs a JSON project file, whose MAC entry carries the pool's mark; a .ini "
                               "project file has no place for it (save the project as .json)")
                    .arg(path);
        return false;
    }
    if (readOnly(path, error))
        return false;
    return editJsonMac(
        path,
        [](ProjectDict &mac, QString &) {
            // The other MAC values stay, and marking twice changes nothing more. loadJson reads
            // the mark back as pooled.
            mac["pool"] = true;
            return true;
        },
        error);
}
