#pragma once

#include <string>
#include <string_view>

// Deep enough for every file the tool writes (the settings file nests five levels).
inline constexpr int JSON_NESTING_LIMIT = 32;

// True when no array or object of the JSON text lies more than limit levels
// deep. Building, copying and destroying a parsed value recurse once per
// level, so deeper text must be refused before it is parsed.
bool isJsonNestingWithin(std::string_view text, int limit = JSON_NESTING_LIMIT);

// The first key that one object of the JSON text holds twice, with the keys
// of the objects around it ("project.mac.addr"); empty when there is none or
// the text is no JSON.
std::string duplicateJsonKey(std::string_view text);

// The parsed text, or a discarded value when it is no JSON or nests too deep.
template <class Json>
Json parseJsonText(std::string_view text)
{
    if (!isJsonNestingWithin(text))
        return Json(Json::value_t::discarded);
    return Json::parse(text.begin(), text.end(), nullptr, false);
}
