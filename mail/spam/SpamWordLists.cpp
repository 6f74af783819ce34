// The compiled word lists: the old ones go before the new ones are made, so
// a reload holds one set at a time, and what they held is handed back to
// the system instead of staying in the heap's free lists.
#include "mail/spam/SpamWordLists.h"

#include "core/config/FilterMatcher.h"
#include "core/config/Kavrin_Configuration.h"

#include <malloc.h>

namespace kavrin::spam {

SpamWordLists::SpamWordLists() = default;
SpamWordLists::~SpamWordLists() = default;

void SpamWordLists::Compile(const Kavrin_Configuration& config)
{
    Clear();
    if (!config.Enable_Antispam)
        return;
    m_whitelist = std::make_unique<const FilterMatcher>(config.Whitelist);
    m_blacklist = std::make_unique<const FilterMatcher>(config.Blacklist);
    // The compile's own scaffolding (the trie before its layout) is free again.
    ::malloc_trim(0);
}

void SpamWordLists::Clear()
{
    const bool held = m_whitelist || m_blacklist;
    m_whitelist.reset();
    m_blacklist.reset();
    if (held)
        ::malloc_trim(0);
}

} // namespace kavrin::spam
