#include "project/encrypt.h"

#include "project/key_file.h"
#include "project/project_block.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <optional>

namespace {

// Seconds since the epoch with milliseconds as the fraction, so 1500 ms gives 1.5. Directories and
// missing files give no value.
std::optional<double> modifiedTime(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return std::nullopt;
    const QDateTime time = info.lastModified();
    if (!time.isValid())
        return std::nullopt;
    return double(time.toMSecsSinceEpoch()) / 1000.0;
}

} // namespace

void Encrypt::setPath(const QString &path)
{
    const auto time = path.isEmpty() ? std::nullopt : modifiedTime(path);
    if (!time) {
        path_.clear();
        mt_ = 0.0;
        return;
    }
    const QFileInfo info(path);
    const QString relative = QDir::current().relativeFilePath(info.absoluteFilePath());
    // relativeFilePath returns an absolute path when no relative one exists, such as across
    // Windows drives; the absolute path is then stored.
    path_ = QDir::isRelativePath(relative) ? relative : info.absoluteFilePath();
    mt_ = *time;
}

bool Encrypt::setOffset(std::int64_t offset)
{
    // Both ends are allowed: 0 and 0xFFFFFF pass, 0x1000000 is refused and the old offset stays.
    if (offset < 0 || offset > OFFSET_MAX)
        return false;
    offset_ = offset;
    return true;
}

bool Encrypt::setKey(const Bytes &key)
{
    if (!key.empty() && key.size() != std::size_t(AES_KEY_SIZE))
        return false;
    key_ = key;
    return true;
}

bool Encrypt::setKeyHex(const QString &hex)
{
    const auto key = hexToBytes(hex);
    return key && setKey(*key);
}

bool Encrypt::setDkey(const Bytes &key)
{
    if (!key.empty() && key.size() != std::size_t(SWD_DEBUG_KEY_SIZE))
        return false;
    dkey_ = key;
    return true;
}

bool Encrypt::setDkeyHex(const QString &hex)
{
    const auto key = hexToBytes(hex);
    return key && setDkey(*key);
}

QString Encrypt::getAbsPath() const
{
    return path_.isEmpty() ? QString() : QFileInfo(path_).absoluteFilePath();
}

bool Encrypt::loadFile(const QString &path)
{
    const QString absolute = path.isEmpty() ? QString() : QFileInfo(path).absoluteFilePath();
    // Both paths are compared in absolute form because path_ is relative. A file that has vanished
    // has no time, which never equals mt_, so it goes on to the read below.
    if (!absolute.isEmpty() && absolute == getAbsPath() && modifiedTime(absolute) == mt_)
        return true;

    const bool yaml = QFileInfo(path).suffix().toLower() == QLatin1String("yaml");
    const auto params = absolute.isEmpty() ? std::nullopt
                        : yaml             ? readYamlKeyFile(absolute)
                                           : readBinKeyFile(absolute);
    // A key's length matters here only when its switch is on. setOffset already changes offset_ at
    // this point, which the clear() below undoes if a later test fails.
    const bool ok = params && setOffset(params->encrypt_flash_offset)
        && (!params->secure_enable || params->encrypt_key.size() == std::size_t(AES_KEY_SIZE))
        && (!params->debug_protect_enable || params->debug_key.size() == std::size_t(SWD_DEBUG_KEY_SIZE));
    if (!ok) {
        clear();
        return false;
    }
    // The operator's own choices, select_, enable_ and ign_, are not in the key file and keep
    // their values.
    setPath(absolute);
    sec_en_ = params->secure_enable;
    anti_en_ = params->anti_injection_enable;
    key_ = params->encrypt_key;
    dpro_en_ = params->debug_protect_enable;
    dkey_ = params->debug_key;
    return true;
}

bool Encrypt::isHaveEncrypt() const
{
    // One key of full length is enough; the switches are not consulted.
    return key_.size() == std::size_t(AES_KEY_SIZE) || dkey_.size() == std::size_t(SWD_DEBUG_KEY_SIZE);
}

Bytes Encrypt::getInfo() const
{
    // The key goes in reversed, the debug key in its own order, and a missing key becomes zeros.
    // With 16 + 8 key bytes, 3 offset bytes and 1 flag byte the block has 28 bytes.
    Bytes out(key_.rbegin(), key_.rend());
    out.resize(AES_KEY_SIZE, 0);
    out.insert(out.end(), dkey_.begin(), dkey_.end());
    out.resize(AES_KEY_SIZE + SWD_DEBUG_KEY_SIZE, 0);
    putLe(out, static_cast<std::uint64_t>(offset_), 3);
    // With sec_en_ and ign_ on and the others off, the flag byte is 1 | 8 = 9.
    out.push_back(static_cast<std::uint8_t>((sec_en_ ? 1 : 0) | (anti_en_ ? 2 : 0) | (dpro_en_ ? 4 : 0)
                                            | (ign_ ? 8 : 0)));
    return out;
}

Bytes Encrypt::getEncryptBytes() const
{
    Bytes out{std::uint8_t(select_), std::uint8_t(enable_)};
    // An option that is not both selected and enabled takes two bytes, and its keys and offset are
    // not stored.
    if (!(select_ && enable_))
        return out;
    out.push_back(std::uint8_t(sec_en_));
    out.push_back(std::uint8_t(anti_en_));
    out.push_back(std::uint8_t(dpro_en_));
    putLe(out, static_cast<std::uint64_t>(offset_), 4);
    out.push_back(static_cast<std::uint8_t>(key_.size()));
    out.insert(out.end(), key_.begin(), key_.end());
    out.push_back(static_cast<std::uint8_t>(dkey_.size()));
    out.insert(out.end(), dkey_.begin(), dkey_.end());
    out.push_back(std::uint8_t(ign_));
    return out;
}

BlockRead Encrypt::setBytesEncrypt(const Bytes &bytes, std::size_t pos)
{
    BlockReader in(bytes, pos);
    const auto sel = in.byte();
    const auto en = in.byte();
    if (!sel || !en)
        return {};
    // Everything is read into a fresh object, so a block that ends early leaves this one
    // unchanged. In the two-byte form the remaining members get their defaults.
    Encrypt encrypt;
    encrypt.select_ = *sel != 0;
    encrypt.enable_ = *en != 0;
    if (encrypt.select_ && encrypt.enable_) {
        const auto sec = in.byte(), anti = in.byte(), dpro = in.byte();
        const auto offset = in.le(4);
        // The field is four bytes wide, but setOffset refuses a value above 0xFFFFFF and with it
        // the whole block.
        if (!sec || !anti || !dpro || !offset || !encrypt.setOffset(std::int64_t(*offset)))
            return {};
        encrypt.sec_en_ = *sec != 0;
        encrypt.anti_en_ = *anti != 0;
        encrypt.dpro_en_ = *dpro != 0;
        const auto keySize = in.byte();
        const auto key = keySize ? in.take(*keySize) : std::nullopt;
        const auto dkeySize = in.byte();
        const auto dkey = dkeySize ? in.take(*dkeySize) : std::nullopt;
        const auto ign = in.byte();
        if (!key || !dkey || !ign)
            return {};
        // A key of another length is dropped, not refused.
        encrypt.setKey(*key);
        encrypt.setDkey(*dkey);
        encrypt.ign_ = *ign != 0;
    }
    *this = encrypt;
    // The count covers only this block, so a caller can continue at pos plus that count.
    return {true, in.pos() - pos};
}

ProjectDict Encrypt::getEncryptDict() const
{
    ProjectDict dict;
    dict["select"] = select_;
    dict["enable"] = enable_;
    dict["file"] = path_.toStdString();
    dict["hv_ignore"] = ign_;
    return dict;
}

bool Encrypt::setDictEncrypt(const ProjectDict &dict)
{
    if (!dict.is_object())
        return false;
    const auto file = dict.find("file");
    if (file == dict.end() || !file->is_string())
        return false;
    if (dictBool(dict, "select") == true)
        select_ = true;
    if (dictBool(dict, "enable") == true)
        enable_ = true;
    loadFile(QString::fromStdString(file->get<std::string>()));
    // Taken as stored: an operator who chose to download encrypted chips too
    // keeps that choice. Without the key the default, skipping them, stays.
    if (const auto ignore = dictBool(dict, "hv_ignore"))
        ign_ = *ignore;
    return true;
}
