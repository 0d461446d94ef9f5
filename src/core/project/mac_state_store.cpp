#include "project/mac_state_store.h"

#include "fun/hex_text.h"
#include "project/project.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>

#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::ordered_json;

constexpr int LOCK_WAIT_MS = 5000;
constexpr qint64 STATE_FILE_MAX_SIZE = 4 * 1024 * 1024;

QString lockPath(const QString &path) { return path + QStringLiteral(".lock"); }

// The state as the file holds it; an absent file is an empty state.
std::optional<Json> readState(const QString &path, QString &error)
{
    QFile in(path);
    if (!in.exists())
        return Json::object();
    if (!in.open(QIODevice::ReadOnly) || in.size() > STATE_FILE_MAX_SIZE) {
        error = QStringLiteral("%1 cannot be read").arg(QDir::toNativeSeparators(path));
        return std::nullopt;
    }
    const QByteArray text = in.readAll();
    Json state = Json::parse(text.constData(), text.constData() + text.size(), nullptr, false);
    if (state.is_discarded() || !state.is_object()) {
        error = QStringLiteral("%1 is not a state file of the tool").arg(QDir::toNativeSeparators(path));
        return std::nullopt;
    }
    return state;
}

std::optional<Bytes> keptValue(const Json &state, const QString &key)
{
    const auto projects = state.find("projects");
    if (projects == state.end() || !projects->is_object())
        return std::nullopt;
    const auto entry = projects->find(key.toStdString());
    if (entry == projects->end() || !entry->is_object() || !entry->contains("mac") || !(*entry)["mac"].is_array())
        return std::nullopt;
    Bytes value;
    for (const Json &byte : (*entry)["mac"]) {
        if (!byte.is_number_unsigned() || byte.get<unsigned>() > 0xFF)
            return std::nullopt;
        value.push_back(static_cast<std::uint8_t>(byte.get<unsigned>()));
    }
    return value;
}

} // namespace

MacStateStore::MacStateStore(QString path) : path_(std::move(path)) {}

QString MacStateStore::defaultPath()
{
    QString home = qEnvironmentVariable("XDG_STATE_HOME");
    if (home.isEmpty())
        home = QDir::homePath() + QStringLiteral("/.local/state");
    return home + QStringLiteral("/vkr38xx/next_mac.json");
}

QString MacStateStore::projectKey(const QString &file, const Project &project)
{
    // Everything the chip gets but the MAC value: the options, and each
    // program's place and content.
    auto dict = project.getProjectDict();
    if (dict.contains("mac") && dict["mac"].is_object())
        dict["mac"].erase("data");
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(project.chip_name.toUtf8());
    hash.addData(QByteArray::fromStdString(dict.dump()));
    for (const Program &program : project.program.pg())
        hash.addData(QStringLiteral("%1:%2:%3;").arg(program.addr()).arg(program.size()).arg(program.crc32()).toLatin1());
    return QFileInfo(file).absoluteFilePath() + QLatin1Char('#') + QString::fromLatin1(hash.result().toHex());
}

std::optional<Bytes> MacStateStore::value(const QString &key, QString &error) const
{
    QLockFile lock(lockPath(path_));
    if (QFileInfo::exists(path_) && !lock.tryLock(LOCK_WAIT_MS)) {
        error = QStringLiteral("%1 is locked").arg(QDir::toNativeSeparators(path_));
        return std::nullopt;
    }
    const std::optional<Json> state = readState(path_, error);
    return state ? keptValue(*state, key) : std::nullopt;
}

bool MacStateStore::update(const std::function<bool(Json &state, QString &error)> &change, QString &error)
{
    if (!QDir().mkpath(QFileInfo(path_).absolutePath())) {
        error = QStringLiteral("%1 cannot be made").arg(QDir::toNativeSeparators(QFileInfo(path_).absolutePath()));
        return false;
    }
    QLockFile lock(lockPath(path_));
    if (!lock.tryLock(LOCK_WAIT_MS)) {
        error = QStringLiteral("%1 is locked").arg(QDir::toNativeSeparators(path_));
        return false;
    }
    std::optional<Json> state = readState(path_, error);
    if (!state || !change(*state, error))
        return false;
    const std::string text = state->dump(4, ' ', true) + "\n";
    QSaveFile out(path_);
    if (!out.open(QIODevice::WriteOnly) || out.write(text.data(), qint64(text.size())) != qint64(text.size())
        || !out.commit()) {
        error = QStringLiteral("%1 cannot be written").arg(QDir::toNativeSeparators(path_));
        return false;
    }
    return true;
}

bool MacStateStore::exchange(const QString &key, const QString &file, const Bytes &expected, const Bytes &next,
                             QString &error)
{
    return update(
        [&](Json &state, QString &refused) {
            if (const std::optional<Bytes> kept = keptValue(state, key); kept && *kept != expected) {
                refused = QStringLiteral("another window has taken the MAC %1, the next is %2 (%3)")
                              .arg(spacedHex(expected), spacedHex(*kept), QDir::toNativeSeparators(path_));
                return false;
            }
            Json &entry = state["projects"][key.toStdString()];
            entry["file"] = QFileInfo(file).absoluteFilePath().toStdString();
            entry["mac"] = Json(next);
            entry["time"] = QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString();
            return true;
        },
        error);
}

bool MacStateStore::forget(const QString &key, const Bytes &expected, QString &error)
{
    return update(
        [&](Json &state, QString &refused) {
            const std::optional<Bytes> kept = keptValue(state, key);
            if (!kept)
                return true;
            if (*kept != expected) {
                refused = QStringLiteral("another window has taken the MAC %1 (%2)")
                              .arg(spacedHex(expected), QDir::toNativeSeparators(path_));
                return false;
            }
            state["projects"].erase(key.toStdString());
            return true;
        },
        error);
}
