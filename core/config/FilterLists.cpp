// The word lists of the spam pass: their names and order.
#include "core/config/FilterLists.h"

#include "core/config/FilterMatcher.h"

// FilterMatcher addresses these lists by position through its ListIndex, so a change of order here
// must be made there too.
const std::array<FilterLists::ListInfo, 6>& FilterLists::Lists()
{
    static const std::array<ListInfo, 6> kLists = {{
        {"Sender", &FilterLists::Sender},
        {"Recipient", &FilterLists::Recipient},
        {"Subject", &FilterLists::Subject},
        {"Text", &FilterLists::Text},
        {"Attachementname", &FilterLists::Attachementname},
        {"Header", &FilterLists::Header},
    }};
    return kLists;
}

void FilterLists::Clear()
{
    for (const auto& info : Lists())
        (this->*info.list).clear();
}

bool FilterLists::Match(MessageFacts& message, std::string& reason) const
{
    // Compiles all six lists on each call; to test many messages, make one FilterMatcher and reuse
    // it.
    return FilterMatcher(*this).Match(message, reason);
}
