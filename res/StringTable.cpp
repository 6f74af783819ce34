#include "res/StringTable.h"

#include <unordered_map>

namespace kavrin {
namespace {

struct Entry {
    int id;
    std::string_view text;
};

// Texts are UTF-8; "\r" and "\n" are real control characters. Order does
// not matter; an id listed twice keeps its first text.
constexpr Entry kStrings[] = {
#include "res/strings.inc"
};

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
