// The administrator's list of services found.
#include "net/admin/ServerList.h"

#include <algorithm>

namespace kavrin::admin {
namespace {

// Keeps a sorted, bounded list of entry texts and at most one selection from it. Duplicates are
// compared exactly but sorted without regard to ASCII case, so entries that differ only in case
// are both kept, next to each other.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool LessIgnoringCase(const std::string& a, const std::string& b)
{
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return Lower(x) < Lower(y); });
}

} // namespace

std::string ServerList::LocalEntry(const std::string& hostName) { return hostName + " \\ local"; }

std::string ServerList::AnswerEntry(const std::string& hostName, const std::string& address)
{
    return hostName + " \\ " + address;
}

bool ServerList::Add(const std::string& entry)
{
    if (m_entries.size() >= kMaxEntries || std::find(m_entries.begin(), m_entries.end(), entry) != m_entries.end())
        return false;
    // This is the only insertion, which keeps the order that the binary search relies on.
    m_entries.insert(std::upper_bound(m_entries.begin(), m_entries.end(), entry, LessIgnoringCase), entry);
    return true;
}

void ServerList::Select(const std::string& entry)
{
    // An unlisted entry leaves the earlier selection standing.
    if (std::find(m_entries.begin(), m_entries.end(), entry) != m_entries.end())
        m_selected = entry;
}

} // namespace kavrin::admin
