#pragma once

#include "fun/bytes.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <functional>

#include <optional>

class Project;

// Where the next MAC of a project whose file cannot be written is kept: one
// state file of the user, with a value per project, keyed by the project
// file's absolute path and a hash of everything in the project but the MAC
// (an edited project starts again from its own value). Every read and change
// holds the file's lock, and a change only replaces the value its caller last
// saw, so two windows of one station never take the same value.
class MacStateStore {
public:
    explicit MacStateStore(QString path = defaultPath());

    // $XDG_STATE_HOME/vkr38xx/next_mac.json, ~/.local/state by default.
    static QString defaultPath();
    const QString &path() const { return path_; }

    // The key of a project loaded from file.
    static QString projectKey(const QString &file, const Project &project);

    // The value kept for key; none when nothing is kept or the file cannot
    // be read (error says why, empty when nothing is kept).
    std::optional<Bytes> value(const QString &key, QString &error) const;
    // Keeps next for key when the value kept is expected (or nothing is
    // kept yet); false, with the reason in error, when another has moved it
    // on or the file cannot be written. The old file stays as it was then.
    bool exchange(const QString &key, const QString &file, const Bytes &expected, const Bytes &next,
                  QString &error);

    // Forgets the value of key when it is still expected: the project file
    // has taken it over.
    bool forget(const QString &key, const Bytes &expected, QString &error);

private:
    // Under the lock: the state, changed by change unless it refuses (false).
    bool update(const std::function<bool(nlohmann::ordered_json &state, QString &error)> &change, QString &error);

    QString path_;
};
