// FilterLists: one white or black word list set: six lists of entries,
// stored as entered. Match tests a message against them in their declared
// order as case-insensitive substrings and reports the first hit. An empty
// entry never matches (it would otherwise match every message). Every text
// is compared as a reader sees it: encoded words and the body's transfer
// encoding decoded, 8-bit text read in its charset (else as UTF-8 or
// Windows-1252), case folded over Unicode.
#pragma once

#include "core/config/MessageFacts.h"

#include <array>
#include <string>
#include <vector>

class FilterLists {
public:
    std::vector<std::string> Sender;
    std::vector<std::string> Recipient;
    std::vector<std::string> Subject;
    std::vector<std::string> Text;
    std::vector<std::string> Attachementname;
    std::vector<std::string> Header;

    // True at the first matching entry, with reason set to the list's text
    // and the folded entry; false with reason untouched otherwise.
    // Text entries are searched only in message files below 50000 bytes.
    // Exceptions of the message's size, body and header queries pass.
    [[nodiscard]] bool Match(MessageFacts& message, std::string& reason) const;

    void Clear();
    bool operator==(const FilterLists&) const = default;

    // The six lists in declared order; their names are the registry subkeys.
    struct ListInfo {
        const char* name;
        std::vector<std::string> FilterLists::*list;
    };
    static const std::array<ListInfo, 6>& Lists();
};
