#include "res/StringTable.h"

#include "res/TextIds.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>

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

constexpr int MaxTextId()
{
    int most = 0;
    for (const auto& e : kStrings)
        most = e.id > most ? e.id : most;
    return most;
}

constexpr std::uint16_t kNoText = 0xFFFF;
static_assert(std::size(kStrings) < kNoText, "the index of a text must fit its slot");

// Every log line looks its text up: the place of each id's row, by id,
// made when the program is compiled (a lookup is an index, no search).
constexpr auto kRowOfId = [] {
    std::array<std::uint16_t, MaxTextId() + 1> rows{};
    for (auto& row : rows)
        row = kNoText;
    for (std::size_t i = 0; i < std::size(kStrings); ++i)
        rows[static_cast<std::size_t>(kStrings[i].id)] = static_cast<std::uint16_t>(i);
    return rows;
}();

} // namespace

std::optional<std::string_view> LookupString(int id)
{
    if (id < 0 || static_cast<std::size_t>(id) >= kRowOfId.size() || kRowOfId[static_cast<std::size_t>(id)] == kNoText)
        return std::nullopt;
    return kStrings[kRowOfId[static_cast<std::size_t>(id)]].text;
}

} // namespace kavrin
