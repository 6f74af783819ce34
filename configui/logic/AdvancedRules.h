// The Advanced page's rules without a window: how a typed domain becomes a
// replacement pair, how a pair is listed, and how the two local-address
// boxes are filled and read. A stored address that is not among the
// choices is listed as an entry of its own and comes back unchanged.
#pragma once

#include "core/config/ConfigRecords.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavrin::configui {

// Lower case, without any "@", then without any "->".
[[nodiscard]] std::string NormaliseDomain(std::string_view typed);
// The line of a pair in the replacement list: old domain, "->", new domain.
[[nodiscard]] std::string PairLine(const sExchanged_Domain& pair);
// The warning for a pair that cannot be kept (an empty old or new domain
// after normalising), or nothing.
[[nodiscard]] std::optional<std::string> PairWarning(const sExchanged_Domain& pair);

// One entry of an address box: its text and its position in the choice
// list, or -1 for the stored address that is not a choice.
struct AddressEntry {
    std::string text;
    int position = -1;
};

// The entries of an address box: every choice, then the stored address
// when no choice equals it (case counts). selected: the index of the entry
// to select.
[[nodiscard]] std::vector<AddressEntry> AddressEntries(const std::vector<std::string>& choices,
                                                       const std::string& stored, std::size_t& selected);

// What an address box holds: the choice at the selected entry's position,
// else (nothing selected, a typed text, the stored extra entry) its text.
[[nodiscard]] std::string AddressFromBox(const std::vector<std::string>& choices, std::optional<int> selectedPosition,
                                         const std::string& boxText);

} // namespace kavrin::configui
