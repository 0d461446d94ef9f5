/*
 * Holds the settings as one JSON object behind a mutex, and loads and saves them as text. The
 * object starts as a copy of the defaults, and its top-level keys decide what can be stored later.
 * A load goes from the file check through parsing to setConfig(), which takes over known keys
 * only; a save takes the text from dump() and hands it to the file writer. Readers get copies, so
 * they need no lock afterwards.
 */
#include "config/face_config.h"

#include "fun/json_text.h"
#include "platform/file_writer.h"

#include <QFile>
#include <QFileInfo>

using Json = FaceConfig::Json;

namespace {
// Far above any real settings file, which holds one project dictionary.
constexpr qint64 SETTINGS_FILE_MAX_SIZE = 16 * 1024 * 1024;
}  // namespace

const Json &FaceConfig::defaults()
{
    // Built once, on the first call, and shared from then on. A new setting needs an entry here,
    // or setConfig() will skip it.
    static const Json value = [] {
        Json project;
        project["name"] = "VKR38xx Project";
        project["program"] = Json{{"er_full", false}, {"file", Json::array()}};
        project["mac"] = Json{{"select", false}, {"enable", false}, {"area", 1},   {"addr", 3072},
                              {"len", 6},        {"data", {0, 1, 2, 3, 4, 5, 6}}, {"add", true},
                              {"sidx", 0},       {"eidx", 5},       {"step", 0}};
        project["triad"] = Json{{"select", false}, {"enable", false}, {"sel", 0}};
        project["encrypt"] = Json{{"select", false}, {"enable", false}, {"file", ""}, {"hv_ignore", false}};
        project["rst"] = false;
        project["mode"] = 0;
        project["auto"] = false;
        project["offline"] = Json{{"enable", false}, {"times", 1000}};

        Json cfg;
        cfg["language"] = 0;
        cfg["rate"] = 5;
        cfg["cfg_mode"] = 0;
        cfg["triad_file"] = "";
        cfg["pj_number"] = 0;
        cfg["off_times"] = 100;
        // The catalogue name of the 512K model, so that a first run selects it.
        cfg["cur_chip"] = "VKR386x/VKR381x 512K";
        cfg["cfg_file"] = "";
        cfg["fun_sel"] = 0;
        cfg["project"] = std::move(project);
        // Beyond the classic file: the window's read-back after a download, and
        // the project files last saved or loaded, newest first.
        cfg["verify_dld"] = false;
        cfg["recent_files"] = Json::array();
        return cfg;
    }();
    return value;
}

QString FaceConfig::fileName(const QString &tool_name)
{
    return tool_name + ".temp";
}

FaceConfig::FaceConfig() : config_(defaults()) {}

std::vector<Json> FaceConfig::getConfig(const std::vector<std::string> &keys) const
{
    std::lock_guard lock(mutex_);
    std::vector<Json> values;
    for (const std::string &key : keys) {
        // Missing and null keys are left out, so the result can be shorter than keys and its
        // positions need not match them.
        const auto it = config_.find(key);
        if (it != config_.end() && !it->is_null())
            values.push_back(*it);
    }
    return values;
}

Json FaceConfig::getConfigValue(const std::string &key) const
{
    std::lock_guard lock(mutex_);
    const auto it = config_.find(key);
    return it == config_.end() ? Json() : *it;
}

bool FaceConfig::setConfig(const std::vector<std::pair<std::string, Json>> &pairs)
{
    std::lock_guard lock(mutex_);
    bool stored = false;
    for (const auto &[key, value] : pairs) {
        // A known key is replaced whole, not merged: a project value replaces the entire default
        // project, nested members included. One stored pair is enough for true.
        const auto it = config_.find(key);
        if (it == config_.end())
            continue;
        *it = value;
        stored = true;
    }
    return stored;
}

bool FaceConfig::setConfig(const std::string &key, Json value)
{
    return setConfig({{key, std::move(value)}});
}

bool FaceConfig::loadFromFile(const QString &path)
{
    // A FIFO or device in its place would block the start for ever.
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > SETTINGS_FILE_MAX_SIZE)
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // One byte more than the limit is asked for, so a file that grew after the size check is
    // refused instead of being cut short.
    const QByteArray text = file.read(SETTINGS_FILE_MAX_SIZE + 1);
    if (file.error() != QFileDevice::NoError || text.size() > SETTINGS_FILE_MAX_SIZE)
        return false;
    return loadFromText(text);
}

bool FaceConfig::loadFromText(const QByteArray &text)
{
    Json loaded = parseJsonText<Json>(std::string_view(text.constData(), std::size_t(text.size())));
    if (loaded.is_discarded() || !loaded.is_object())
        return false;
    std::vector<std::pair<std::string, Json>> pairs;
    for (auto it = loaded.begin(); it != loaded.end(); ++it)
        pairs.emplace_back(it.key(), std::move(it.value()));
    // False also when the object holds no known key. Settings the text does not mention keep their
    // current values. The lock is taken inside this call, after parsing.
    return setConfig(pairs);
}

std::string FaceConfig::dump() const
{
    std::lock_guard lock(mutex_);
    // Text that is not valid UTF-8 is replaced rather than losing the whole file.
    return config_.dump(4, ' ', true, Json::error_handler_t::replace);
}

bool FaceConfig::saveToFile(const QString &path) const
{
    // dump() releases the lock before the write starts, so a slow disk does not hold up other
    // users of the settings.
    return FileWriter::write(path, dump());
}
