#include "fun/json_text.h"

#include <nlohmann/json.hpp>

#include <set>
#include <vector>

bool isJsonNestingWithin(std::string_view text, int limit)
{
    int depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (const char c : text) {
        if (in_string) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            // With a limit of 1, [[ fails at its second bracket, where depth becomes 2.
            if (++depth > limit)
                return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

namespace {

// Reads the text as events only, keeping the keys of the objects it is in.
class KeyWatch : public nlohmann::json_sax<nlohmann::json> {
public:
    std::string found;

    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t &) override { return true; }
    bool string(string_t &) override { return true; }
    bool binary(binary_t &) override { return true; }
    bool start_object(std::size_t) override { return enter(true); }
    bool start_array(std::size_t) override { return enter(false); }
    bool end_object() override { return leave(); }
    bool end_array() override { return leave(); }
    bool key(string_t &name) override
    {
        Level &level = levels_.back();
        level.key = name;
        if (level.keys.insert(name).second)
            return true;
        for (const Level &outer : levels_)
            if (outer.object)
                found += (found.empty() ? "" : ".") + outer.key;
        return false;  // one is enough
    }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) override { return false; }

private:
    struct Level {
        bool object = false;
        std::set<std::string> keys;
        std::string key;
    };
    bool enter(bool object)
    {
        levels_.push_back({object, {}, {}});
        return true;
    }
    bool leave()
    {
        levels_.pop_back();
        return true;
    }
    std::vector<Level> levels_;
};

} // namespace

std::string duplicateJsonKey(std::string_view text)
{
    if (!isJsonNestingWithin(text))
        return {};
    KeyWatch watch;
    nlohmann::json::sax_parse(text.begin(), text.end(), &watch);
    return watch.found;
}
