// FilterMatcher: one white or black word list set made ready to test many
// messages: every entry folded once, not once per message (the spam pass
// tests every mail of the queue against both sets). It matches exactly as
// FilterLists::Match describes, and refers to no list after it is made.
//
// Each text of a mail is made ready once for all entries of its list, and
// only when that list has an entry: the header facts decoded and folded,
// the body (below the searched size) read, decoded and folded in one
// reading of the file, the header read once with each field decoded and
// folded on its own, so its memory is one field, whatever the header's size.
//
// Each list is compiled into one word-set automaton, so a text is read once
// for all of a list's entries: a list of 100,000 words costs a search about
// what a list of one does.
#pragma once

#include "core/config/FilterLists.h"
#include "core/text/WordSetSearch.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class FilterMatcher {
public:
    explicit FilterMatcher(const FilterLists& lists);

    // See FilterLists::Match.
    [[nodiscard]] bool Match(MessageFacts& message, std::string& reason) const;

private:
    // One list: each entry folded as the texts it is compared with are
    // (empty entries left out), one after the other in one text, and the
    // automaton over them.
    struct CompiledList {
        std::string entries;
        std::vector<std::uint32_t> ends; // where each entry ends in `entries`
        kavrin::WordSetSearch search;

        [[nodiscard]] bool Empty() const { return ends.empty(); }
        [[nodiscard]] std::string_view Entry(std::size_t index) const;
    };
    // By list, in FilterLists::Lists() order.
    std::array<CompiledList, 6> m_lists;
};
