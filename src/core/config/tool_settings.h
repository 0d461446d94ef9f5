#pragma once

#include <QString>

#include <cstddef>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

// The user's own tool settings, kept apart from the interface settings file:
// secrets (only as password hashes) and the keys a site sets once. One JSON
// object in the user's configuration folder; keys this version does not know
// are kept as they are, so an older tool does not drop a newer one's keys.
// Thread-safe.
class ToolSettings {
public:
    using Json = nlohmann::ordered_json;

    // The passwords of the window.
    enum class PasswordKind {
        ToolFunctions,   // unlocks the test functions tab (TOOL_FUN_PSW)
        PasswordDialog,  // the password dialog's default
    };

    // The work factor of new password hashes; a check always uses the work
    // factor stored in its hash.
    struct HashCost {
        unsigned long long opslimit;
        std::size_t memlimit;
    };
    static HashCost interactiveCost();
    // The cheapest cost the hash allows: for tests only.
    static HashCost minimumCost();

    explicit ToolSettings(HashCost cost = interactiveCost());

    // $XDG_CONFIG_HOME/vkr38xx/tool_settings.json (the platform's user
    // configuration folder elsewhere).
    static QString defaultPath();
    // The settings' key of a password kind.
    static std::string passwordKey(PasswordKind kind);

    // Replaces the settings with the file's; a missing file gives the
    // defaults and true. False (defaults kept) when the file is unreadable,
    // too large, not JSON or not an object, or a key this version knows
    // holds a value of the wrong type; error then tells why, naming the key
    // (without the path, which the caller has). loadError() keeps it.
    bool loadFromFile(const QString &path, QString *error = nullptr);
    // Why the last load refused its file; empty when it took it.
    QString loadError() const;
    // Writes all settings, creating the folder; a failed save leaves the
    // previous file as it was.
    bool saveToFile(const QString &path, QString *error = nullptr) const;

    // Stores the hashes of a new password; false for an empty password or
    // when hashing fails (out of memory).
    bool setPassword(PasswordKind kind, const QString &password);
    // Whether entry is the password of that kind. With ignore_case, the
    // case-folded entry is checked against the hash of the case-folded password.
    bool verifyPassword(PasswordKind kind, const QString &entry, bool ignore_case = false) const;
    // True when the password is still the built-in default.
    bool isDefaultPassword(PasswordKind kind) const;

    // The production line's keys: the record database (an SQLite file or a
    // "postgresql://" connection text) and this station's name in its records.
    static constexpr const char *RECORD_DATABASE_KEY = "record_database";
    static constexpr const char *STATION_NAME_KEY = "station_name";
    // A text key's value; empty when unset or not a text.
    QString textValue(const std::string &key) const;

    // Any other key: null when unset. Others store plain values here.
    Json value(const std::string &key) const;
    void setValue(const std::string &key, Json value);

private:
    struct PasswordHashes {
        std::string exact;
        std::string folded;
    };
    static PasswordHashes defaultHashes(PasswordKind kind);
    bool load(const QString &path, QString &error);
    PasswordHashes hashesLocked(PasswordKind kind) const;

    HashCost cost_;
    mutable std::mutex mutex_;
    Json settings_ = Json::object();
    QString load_error_;
};
