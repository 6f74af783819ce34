#include "res/StringTable.h"

#include <algorithm>
#include <array>
#include <utility>

namespace kavrin {
namespace {

struct Entry {
    int id;
    std::string_view text;
};

// Sorted by id. Texts are UTF-8; "\r" and "\n" are real control characters.
constexpr Entry kStrings[] = {
#include "res/strings.inc"
};

} // namespace

std::optional<std::string_view> LookupString(int id)
{
    const auto it = std::lower_bound(std::begin(kStrings), std::end(kStrings), id,
                                     [](const Entry& e, int key) { return e.id < key; });
    if (it == std::end(kStrings) || it->id != id)
        return std::nullopt;
    return it->text;
}

} // namespace kavrin
