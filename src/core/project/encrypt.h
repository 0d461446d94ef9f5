#pragma once

#include "fun/bytes.h"
#include "project/project_dict.h"
#include "project/project_param.h"

#include <QString>

#include <cstdint>

// Chip flash encryption: keys, switches and offset from a key file, and the
// operator's choice to skip chips that are already encrypted.
class Encrypt {
public:
    static constexpr int INFO_BLOCK_SIZE = 28;
    // The offset travels in three bytes.
    static constexpr std::int64_t OFFSET_MAX = 0xFFFFFF;

    void clear() { *this = Encrypt(); }
    void copy(const Encrypt &other) { *this = other; }

    bool isSelect() const { return select_; }
    bool isEnable() const { return enable_; }
    const QString &getPath() const { return path_; }
    double getMt() const { return mt_; }
    bool getSecEn() const { return sec_en_; }
    bool getAntiEn() const { return anti_en_; }
    bool getDproEn() const { return dpro_en_; }
    std::int64_t getOffset() const { return offset_; }
    const Bytes &getKey() const { return key_; }
    const Bytes &getDkey() const { return dkey_; }
    bool getIgn() const { return ign_; }

    void setSelect(bool on) { select_ = on; }
    void setEnable(bool on) { enable_ = on; }
    void setSecEn(bool on) { sec_en_ = on; }
    void setAntiEn(bool on) { anti_en_ = on; }
    void setDproEn(bool on) { dpro_en_ = on; }
    void setIgn(bool on) { ign_ = on; }
    // Stores the path (relative to the working directory) and the file's
    // modification time; a file that cannot be examined leaves no path.
    void setPath(const QString &path);
    bool setOffset(std::int64_t offset);
    // Empty (no key) or exactly 16 bytes; the hex form takes hex digits only.
    bool setKey(const Bytes &key);
    bool setKeyHex(const QString &hex);
    // Empty or exactly 8 bytes.
    bool setDkey(const Bytes &key);
    bool setDkeyHex(const QString &hex);

    QString getAbsPath() const;
    // Loads a ".yaml" or ".bin" key file; any failure clears the whole option.
    bool loadFile(const QString &path);
    bool isHaveEncrypt() const;

    Bytes getInfo() const;

    Bytes getEncryptBytes() const;
    BlockRead setBytesEncrypt(const Bytes &bytes, std::size_t pos = 0);

    // Keys are not part of the dictionary; they are read again from the key file.
    ProjectDict getEncryptDict() const;
    bool setDictEncrypt(const ProjectDict &dict);

    bool operator==(const Encrypt &) const = default;

private:
    bool select_ = false;
    bool enable_ = false;
    QString path_;
    double mt_ = 0.0;
    bool sec_en_ = false;
    bool anti_en_ = false;
    bool dpro_en_ = false;
    std::int64_t offset_ = 1;
    Bytes key_;
    Bytes dkey_;
    bool ign_ = true;
};
