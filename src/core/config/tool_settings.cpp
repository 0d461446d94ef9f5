#include "config/tool_settings.h"

#include "platform/file_writer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sodium.h>

#include <utility>

using Json = ToolSettings::Json;

namespace {
// A few keys and hashes; anything near this size is not ours.
constexpr qint64 TOOL_SETTINGS_MAX_SIZE = 1024 * 1024;

const char HASH_MEMBER[] = "hash";
const char FOLDED_HASH_MEMBER[] = "folded_hash";

// sodium_init gives a negative result only on failure, not when it has already run. The static
// calls it once, even with several threads, and remembers a failure, so setting and checking
// passwords then return false.
bool sodiumReady()
{
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// Setting and checking must fold the same way, or an entry in another case would not match the
// stored hash.
QByteArray folded(const QString &text) { return text.toCaseFolded().toUtf8(); }

// The hash text carries its own salt and cost, so hashes made with another cost_ still verify. An
// empty hash matches nothing.
bool verifyHash(const std::string &hash, const QByteArray &entry)
{
    return sodiumReady() && !hash.empty()
           && crypto_pwhash_str_verify(hash.c_str(), entry.constData(),
                                       static_cast<unsigned long long>(entry.size()))
                  == 0;
}

// The keys this version reads, with the type each must have; another key
// is kept as it is. Refusing a wrong type beats reading it as unset: an
// unset record database or password is a default the user did not choose.
enum class KeyType { Text, PasswordHashes };
struct KnownKey {
    const char *key;
    KeyType type;
};
const KnownKey KNOWN_KEYS[] = {
    {"TOOL_FUN_PSW", KeyType::PasswordHashes},
    {"PASSWORD_DLG_PSW", KeyType::PasswordHashes},
    {ToolSettings::RECORD_DATABASE_KEY, KeyType::Text},
    {ToolSettings::STATION_NAME_KEY, KeyType::Text},
    {"update_host", KeyType::Text},  // the update server's host
    {"operator", KeyType::Text},     // the production record's operator and lot
    {"lot", KeyType::Text},
};

QString typeName(const Json &value)
{
    switch (value.type()) {
    case Json::value_t::null:
        return QStringLiteral("null");
    case Json::value_t::boolean:
        return QStringLiteral("a true or false");
    case Json::value_t::string:
        return QStringLiteral("a text");
    case Json::value_t::array:
        return QStringLiteral("a list");
    case Json::value_t::object:
        return QStringLiteral("an object");
    default:
        return QStringLiteral("a number");
    }
}

// Why a known key's value is refused; empty when every known key is well typed.
QString wrongTypedKey(const Json &settings)
{
    for (const KnownKey &known : KNOWN_KEYS) {
        const auto it = settings.find(known.key);
        if (it == settings.end())
            continue;
        const QString key = QString::fromLatin1(known.key);
        if (known.type == KeyType::Text && !it->is_string())
            return QStringLiteral("the key \"%1\" holds %2; it takes a text").arg(key, typeName(*it));
        if (known.type == KeyType::PasswordHashes) {
            const auto text = [&](const char *member) {
                const auto m = it->find(member);
                return m != it->end() && m->is_string();
            };
            if (!it->is_object() || !text(HASH_MEMBER) || !text(FOLDED_HASH_MEMBER))
                return QStringLiteral("the key \"%1\" is not a password's hashes (an object with the texts \"%2\" and "
                                      "\"%3\"); set the password again with vkr38xx-cli tool set-password")
                    .arg(key, QString::fromLatin1(HASH_MEMBER), QString::fromLatin1(FOLDED_HASH_MEMBER));
        }
    }
    return {};
}

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}
}  // namespace

ToolSettings::HashCost ToolSettings::interactiveCost()
{
    return {crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE};
}

ToolSettings::HashCost ToolSettings::minimumCost()
{
    return {crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN};
}

ToolSettings::ToolSettings(HashCost cost) : cost_(cost) {}

QString ToolSettings::defaultPath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("vkr38xx/tool_settings.json"));
}

// These names are keys in saved files. After a rename, hashesLocked would no longer find stored
// hashes and would use the defaults.
std::string ToolSettings::passwordKey(PasswordKind kind)
{
    return kind == PasswordKind::ToolFunctions ? "TOOL_FUN_PSW" : "PASSWORD_DLG_PSW";
}

ToolSettings::PasswordHashes ToolSettings::defaultHashes(PasswordKind kind)
{
    // Hashes of the factory passwords "SOLVERA274" and "SOLVERA", and of
    // their case-folded forms; the passwords themselves are not kept.
    if (kind == PasswordKind::ToolFunctions)
        return {"$argon2id$v=19$m=65536,t=2,p=1$iVcOeddouvabMgc00wdAZg$A61xRRSiAFY3w6Hd2d9tsImAiautfjmgNOD3BArXCaE",
                "$argon2id$v=19$m=65536,t=2,p=1$nwHLaIEVr6NMc1W27HoWkA$KPDv2rPuzxP5of1lUYUMTJzTgPy/nPQEdM2EZGKF2+A"};
    return {"$argon2id$v=19$m=65536,t=2,p=1$bxttRMsELU2CFFLfO82xzw$5czRrD//9wj/P53AkVOCJc1+2oO6FU3RfPPvsqV6hjs",
            "$argon2id$v=19$m=65536,t=2,p=1$c6ikcA3rDgi5R0OIgr5BQA$In68Lkefh4vBLW5jm++U/C30Oea2GHLNrA+1L3HJxRs"};
}

// The caller must hold mutex_; it is not recursive, so it cannot be locked again here. The pair is
// taken whole: if either member is missing or not a text, both hashes come from the defaults.
ToolSettings::PasswordHashes ToolSettings::hashesLocked(PasswordKind kind) const
{
    const auto it = settings_.find(passwordKey(kind));
    if (it == settings_.end() || !it->is_object())
        return defaultHashes(kind);
    const auto exact = it->find(HASH_MEMBER);
    const auto fold = it->find(FOLDED_HASH_MEMBER);
    if (exact == it->end() || fold == it->end() || !exact->is_string() || !fold->is_string())
        return defaultHashes(kind);
    return {exact->get<std::string>(), fold->get<std::string>()};
}

bool ToolSettings::loadFromFile(const QString &path, QString *error)
{
    QString why;
    const bool loaded = load(path, why);
    std::lock_guard lock(mutex_);
    load_error_ = why;
    setError(error, why);
    return loaded;
}

QString ToolSettings::loadError() const
{
    std::lock_guard lock(mutex_);
    return load_error_;
}

bool ToolSettings::load(const QString &path, QString &error)
{
    const QFileInfo info(path);
    if (!info.exists()) {
        std::lock_guard lock(mutex_);
        settings_ = Json::object();
        return true;
    }
    // A FIFO or device in its place would block the start for ever.
    if (!info.isFile() || info.size() > TOOL_SETTINGS_MAX_SIZE) {
        error = QStringLiteral("not a regular file of at most 1 MiB");
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read it: %1").arg(file.errorString());
        return false;
    }
    const QByteArray text = file.read(TOOL_SETTINGS_MAX_SIZE + 1);
    if (file.error() != QFileDevice::NoError || text.size() > TOOL_SETTINGS_MAX_SIZE) {
        error = QStringLiteral("cannot read it");
        return false;
    }
    Json loaded = Json::parse(text.begin(), text.end(), nullptr, false);
    if (loaded.is_discarded() || !loaded.is_object()) {
        error = QStringLiteral("not a JSON object");
        return false;
    }
    error = wrongTypedKey(loaded);
    if (!error.isEmpty())
        return false;
    std::lock_guard lock(mutex_);
    settings_ = std::move(loaded);
    return true;
}

bool ToolSettings::saveToFile(const QString &path, QString *error) const
{
    std::string text;
    {
        std::lock_guard lock(mutex_);
        text = settings_.dump(4, ' ', true, Json::error_handler_t::replace) + "\n";
    }
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        setError(error, QStringLiteral("cannot create its folder"));
        return false;
    }
    // Password hashes are nobody else's business, from the first byte on.
    QString why;
    if (!FileWriter::write(path, text, &why, FileWriter::Access::Private)) {
        setError(error, QStringLiteral("cannot write it: %1").arg(why));
        return false;
    }
    return true;
}

bool ToolSettings::setPassword(PasswordKind kind, const QString &password)
{
    if (password.isEmpty() || !sodiumReady())
        return false;
    // crypto_pwhash_str draws a new random salt on each call, so equal passwords give different
    // hash texts.
    const auto hash = [this](const QByteArray &text, std::string &out) {
        char buffer[crypto_pwhash_STRBYTES];
        if (crypto_pwhash_str(buffer, text.constData(), static_cast<unsigned long long>(text.size()),
                              cost_.opslimit, cost_.memlimit)
            != 0)
            return false;
        out = buffer;
        return true;
    };
    // Both hashes are made before the lock is taken, so a failure on the second leaves the old
    // pair whole, and other threads do not wait for the slow hashing.
    PasswordHashes hashes;
    if (!hash(password.toUtf8(), hashes.exact) || !hash(folded(password), hashes.folded))
        return false;
    std::lock_guard lock(mutex_);
    settings_[passwordKey(kind)] = Json{{HASH_MEMBER, hashes.exact}, {FOLDED_HASH_MEMBER, hashes.folded}};
    return true;
}

bool ToolSettings::verifyPassword(PasswordKind kind, const QString &entry, bool ignore_case) const
{
    PasswordHashes hashes;
    {
        // The hashes are copied out under the lock because the check itself is slow by design.
        std::lock_guard lock(mutex_);
        hashes = hashesLocked(kind);
    }
    return ignore_case ? verifyHash(hashes.folded, folded(entry)) : verifyHash(hashes.exact, entry.toUtf8());
}

bool ToolSettings::isDefaultPassword(PasswordKind kind) const
{
    std::lock_guard lock(mutex_);
    // This compares hash texts, not passwords; the salt makes a newly stored hash differ from the
    // built-in one.
    return hashesLocked(kind).exact == defaultHashes(kind).exact;
}

Json ToolSettings::value(const std::string &key) const
{
    std::lock_guard lock(mutex_);
    const auto it = settings_.find(key);
    return it == settings_.end() ? Json() : *it;
}

void ToolSettings::setValue(const std::string &key, Json value)
{
    std::lock_guard lock(mutex_);
    settings_[key] = std::move(value);
}

QString ToolSettings::textValue(const std::string &key) const
{
    const Json v = value(key);
    return v.is_string() ? QString::fromStdString(v.get<std::string>()) : QString();
}
