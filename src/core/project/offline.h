#pragma once

#include "fun/bytes.h"
#include "project/project_dict.h"
#include "project/project_param.h"

#include <QString>

#include <cstdint>

// How many chips the programmer may program on its own with the stored
// project, and the password that guards it.
class Offline {
public:
    static constexpr int DEFAULT_TIMES = 100;

    void clear() { *this = Offline(); }
    void copy(const Offline &other) { *this = other; }

    bool isEnable() const { return enable_; }
    bool isKey() const { return !key_.isEmpty(); }
    const QString &getKey() const { return key_; }
    int getTimes() const { return times_; }

    void setEnable(bool on) { enable_ = on; }
    bool setKey(const QString &key);
    // The stored form: at most 8 bytes, cut at the first zero byte, UTF-8.
    bool setKeyBytes(const Bytes &bytes);
    bool setTimes(std::int64_t times);

    static bool checkKey(const QString &key);
    static bool checkTimes(std::int64_t times) { return times >= 0 && times <= OFFLINE_TMAX; }

    // The password's UTF-8 bytes padded with zeros to 8 bytes.
    Bytes getKeyBytes() const;

    Bytes getBytes() const;
    BlockRead setBytes(const Bytes &bytes, std::size_t pos = 0);

    // The password is never part of the dictionary.
    ProjectDict getOfflineDict() const;
    bool setDictOffline(const ProjectDict &dict);

    bool operator==(const Offline &) const = default;

private:
    bool enable_ = false;
    QString key_;
    int times_ = DEFAULT_TIMES;
};
