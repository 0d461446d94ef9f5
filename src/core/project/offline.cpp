/*
 * Holds the switch, password and count for offline programming and converts them to and from a
 * byte block and a dictionary. The password is limited by its encoded length, and the block
 * carries password and count only when the switch is on.
 */
#include "project/offline.h"

#include "fun/utf8_text.h"
#include "project/project_block.h"


#include <algorithm>

bool Offline::checkKey(const QString &key)
{
    // The limit counts UTF-8 bytes, not characters: three euro signs take 9 bytes and are refused.
    return key.toUtf8().size() <= OFFLINE_KLMAX;
}

bool Offline::setKey(const QString &key)
{
    if (!checkKey(key))
        return false;
    key_ = key;
    return true;
}

bool Offline::setKeyBytes(const Bytes &bytes)
{
    if (bytes.size() > std::size_t(OFFLINE_KLMAX))
        return false;
    // A password that fills all 8 bytes has no zero byte, and end is then the end of the input.
    const auto end = std::find(bytes.begin(), bytes.end(), 0);
    const QByteArray raw(reinterpret_cast<const char *>(bytes.data()), end - bytes.begin());
    const std::optional<QString> key = decodeUtf8Strict(raw);
    if (!key)
        return false;
    key_ = *key;
    return true;
}

bool Offline::setTimes(std::int64_t times)
{
    if (!checkTimes(times))
        return false;
    times_ = static_cast<int>(times);
    return true;
}

Bytes Offline::getKeyBytes() const
{
    const QByteArray raw = key_.toUtf8();
    Bytes out(raw.begin(), raw.end());
    out.resize(OFFLINE_KLMAX, 0);
    return out;
}

Bytes Offline::getBytes() const
{
    Bytes out{std::uint8_t(enable_)};
    if (enable_) {
        const Bytes key = getKeyBytes();
        out.insert(out.end(), key.begin(), key.end());
        putLe(out, static_cast<std::uint64_t>(times_), 4);
    }
    return out;
}

BlockRead Offline::setBytes(const Bytes &bytes, std::size_t pos)
{
    BlockReader in(bytes, pos);
    const auto en = in.byte();
    if (!en)
        return {};
    // Filled separately and assigned at the end, so a failed read changes nothing, while a block
    // switched off resets password and count.
    Offline offline;
    offline.enable_ = *en != 0;
    if (offline.enable_) {
        const auto key = in.take(OFFLINE_KLMAX);
        const auto times = in.le(4);
        if (!key || !times || !offline.setKeyBytes(*key))
            return {};
        // A count out of range keeps the default.
        offline.setTimes(std::int64_t(*times));
    }
    *this = offline;
    return {true, in.pos() - pos};
}

ProjectDict Offline::getOfflineDict() const
{
    ProjectDict dict;
    dict["enable"] = enable_;
    dict["times"] = times_;
    return dict;
}

bool Offline::setDictOffline(const ProjectDict &dict)
{
    if (!dict.is_object())
        return false;
    // Only true has an effect; false or a missing entry keeps the current state.
    if (dictBool(dict, "enable") == true)
        enable_ = true;
    // Zero is skipped here although setTimes accepts it.
    if (auto v = dictWhole(dict, "times"); v && *v != 0)
        setTimes(*v);
    return true;
}
