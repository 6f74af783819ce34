// FilterMatcher: one white or black word list set made ready to test many
// messages: every entry lower-cased and folded once, not once per message
// (the spam pass tests every mail of the queue against both sets). It
// matches exactly as FilterLists::Match describes, and refers to no list
// after it is made.
#pragma once

#include "core/config/FilterLists.h"

#include <array>
#include <string>
#include <vector>

class FilterMatcher {
public:
    explicit FilterMatcher(const FilterLists& lists);

    // See FilterLists::Match.
    [[nodiscard]] bool Match(MessageFacts& message, std::string& reason) const;

private:
    struct Entry {
        std::string lower;  // what the file searches look for
        std::string folded; // what the header facts are searched for
    };
    // By list, in FilterLists::Lists() order; empty entries left out.
    std::array<std::vector<Entry>, 6> m_entries;
};
