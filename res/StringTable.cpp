#include "res/StringTable.h"

#include "res/TextIds.h"

#include <unordered_map>

namespace kavrin {
namespace {

struct Entry {
    int id;
    std::string_view text;
};

// Texts are UTF-8; "\r" and "\n" are real control characters. Order does
// not matter; each id appears once (checked below).
constexpr Entry kStrings[] = {
#define KAVRIN_TEXT(id, name, text) {id, text},
#include "res/strings.inc"
#undef KAVRIN_TEXT
};

static_assert(TextIdsAreUnique(), "res/strings.inc lists a text id twice");

const std::unordered_map<int, std::string_view>& Table()
{
    static const auto table = [] {
        std::unordered_map<int, std::string_view> t;
        for (const auto& e : kStrings)
            t.emplace(e.id, e.text);
        return t;
    }();
    return table;
}

} // namespace

std::optional<std::string_view> LookupString(int id)
{
    const auto& t = Table();
    const auto it = t.find(id);
    if (it == t.end())
        return std::nullopt;
    return it->second;
}

} // namespace kavrin
