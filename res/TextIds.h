// The string table's text ids by name: one constant per row of strings.inc,
// generated from that same list, so a name cannot drift from its id. Code
// and tests name a text by these constants (TextId::ExchangeTransferFailed),
// never by its number. kAllTextIds lists every id in table order.
#pragma once

#include <iterator>

namespace TextId {
#define KAVRIN_TEXT(id, name, text) inline constexpr int name = id;
#include "res/strings.inc"
#undef KAVRIN_TEXT
} // namespace TextId

namespace kavrin {

inline constexpr int kAllTextIds[] = {
#define KAVRIN_TEXT(id, name, text) id,
#include "res/strings.inc"
#undef KAVRIN_TEXT
};

// True when no id appears twice in the table.
constexpr bool TextIdsAreUnique()
{
    for (const int* a = std::begin(kAllTextIds); a != std::end(kAllTextIds); ++a)
        for (const int* b = a + 1; b != std::end(kAllTextIds); ++b)
            if (*a == *b)
                return false;
    return true;
}

} // namespace kavrin
