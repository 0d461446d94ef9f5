#pragma once

#include <QString>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

// The interface settings: one dictionary with a fixed set of keys, seeded with
// defaults, kept across runs in one JSON file. Single values are replaced whole
// under a lock, so worker threads read either the old or the new value.
class FaceConfig {
public:
    using Json = nlohmann::ordered_json;

    FaceConfig();

    // The built-in settings, in file order; their keys are the only ones stored.
    static const Json &defaults();
    // The settings file name: the tool name + ".temp".
    static QString fileName(const QString &tool_name);

    // Values of the known, non-null keys, in the order asked for.
    std::vector<Json> getConfig(const std::vector<std::string> &keys) const;
    // One value; null for an unknown key.
    Json getConfigValue(const std::string &key) const;
    // One value converted to T; fallback when unknown, null or of another type.
    template <typename T>
    T value(const std::string &key, T fallback) const
    {
        const Json v = getConfigValue(key);
        try {
            return v.is_null() ? fallback : v.get<T>();
        } catch (const Json::exception &) {
            return fallback;
        }
    }

    // Stores the pairs with known keys; true when at least one was stored.
    bool setConfig(const std::vector<std::pair<std::string, Json>> &pairs);
    bool setConfig(const std::string &key, Json value);

    // Overlays the file's known top-level keys; false (nothing changed) when the
    // file is missing, unreadable, not JSON or not an object.
    bool loadFromFile(const QString &path);
    // The same over the text of a settings file.
    bool loadFromText(const QByteArray &text);
    // Writes every setting; a failed save leaves the previous file as it was.
    bool saveToFile(const QString &path) const;
    // The file text: 4-space indent, pure ASCII, key order of the defaults.
    std::string dump() const;

private:
    mutable std::mutex mutex_;
    Json config_;
};
