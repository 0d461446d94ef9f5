#pragma once

#include "fun/bytes.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>
#include <optional>

// The dictionary form of a project and its options (settings file, JSON project files).
using ProjectDict = nlohmann::ordered_json;

// A JSON integer that fits the signed 64-bit range; booleans and reals are not whole numbers.
inline std::optional<std::int64_t> dictWhole(const ProjectDict &value)
{
    if (value.is_number_unsigned()) {
        auto v = value.get<std::uint64_t>();
        if (v > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return std::int64_t(v);
    }
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    return std::nullopt;
}

inline std::optional<std::int64_t> dictWhole(const ProjectDict &dict, const char *key)
{
    auto it = dict.find(key);
    return it == dict.end() ? std::nullopt : dictWhole(*it);
}

inline std::optional<bool> dictBool(const ProjectDict &dict, const char *key)
{
    auto it = dict.find(key);
    if (it == dict.end() || !it->is_boolean())
        return std::nullopt;
    return it->get<bool>();
}

// A list of whole numbers each 0 to 255.
inline std::optional<Bytes> dictBytes(const ProjectDict &value)
{
    if (!value.is_array())
        return std::nullopt;
    Bytes out;
    out.reserve(value.size());
    for (const auto &item : value) {
        auto v = dictWhole(item);
        if (!v || *v < 0 || *v > 255)
            return std::nullopt;
        out.push_back(static_cast<std::uint8_t>(*v));
    }
    return out;
}
