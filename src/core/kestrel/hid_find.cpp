/*
 * Picks programmers out of the backend's device list without opening any of them. One search takes
 * an exact id pair with an optional path filter; the other takes a list of pairs and falls back to
 * string prefixes. Each search enumerates afresh and stores nothing, so the caller keeps the
 * returned paths. A null backend gives an empty result.
 */
#include "kestrel/hid_find.h"

#include <QString>

namespace {

QString text(const std::string &bytes)
{
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

bool startsWith(const std::string &s, const std::string &prefix)
{
    // compare clips the range to the length of s, so a string shorter than the prefix is simply
    // unequal, and an empty prefix matches any string.
    return s.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

HidFind::HidFind(std::shared_ptr<HidBackend> backend) : backend_(std::move(backend)) {}

std::vector<std::string> HidFind::findIdDevicePath(std::uint16_t vendor_id, std::uint16_t product_id,
                                                   const std::string &filter)
{
    std::vector<std::string> paths;
    if (!backend_)
        return paths;
    const QString wanted = text(filter).toUpper();
    for (const HidDeviceInfo &d : backend_->enumerate()) {
        if (d.vendor_id != vendor_id || d.product_id != product_id)
            continue;
        if (!wanted.isEmpty() && !text(d.path).toUpper().contains(wanted))
            continue;
        paths.push_back(d.path);
    }
    return paths;
}

std::vector<FoundDevice> HidFind::findListIdAndManuProductDevicePath(std::span<const HidId> ids,
                                                                     const std::string &manufacturer_prefix,
                                                                     const std::string &product_prefix)
{
    std::vector<FoundDevice> by_id;
    std::vector<FoundDevice> by_strings;
    if (!backend_)
        return by_id;
    for (const HidDeviceInfo &d : backend_->enumerate()) {
        int idx = -1;
        for (std::size_t i = 0; i < ids.size(); ++i) {
            if (ids[i].vendor_id == d.vendor_id && ids[i].product_id == d.product_id) {
                idx = static_cast<int>(i);
                break;
            }
        }
        if (idx >= 0) {
            by_id.push_back({idx, d.path});
            // An id match settles the device, so one that also has matching strings is listed
            // once.
            continue;
        }
        bool match = false;
        // When both prefixes are given, both must match. When both are empty, nothing is matched
        // by strings.
        if (!product_prefix.empty())
            match = startsWith(d.product, product_prefix) &&
                    (manufacturer_prefix.empty() || startsWith(d.manufacturer, manufacturer_prefix));
        else if (!manufacturer_prefix.empty())
            match = startsWith(d.manufacturer, manufacturer_prefix);
        if (match)
            by_strings.push_back({-1, d.path});
    }
    by_id.insert(by_id.end(), by_strings.begin(), by_strings.end());
    return by_id;
}
