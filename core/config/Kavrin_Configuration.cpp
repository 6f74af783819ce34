// Local-address choice list, phone-book names and comparison of whole
// configurations.
#include "core/config/Kavrin_Configuration.h"

#include "core/config/ConfigTable.h"
#include "platform/LocalAddresses.h"
#include "platform/dialer/Dialer.h"

using namespace kavrin::config;

void Kavrin_Configuration::BuildLocalAddressList()
{
    BuildLocalAddressList(kavrin::LocalIPv4Addresses());
}

void Kavrin_Configuration::BuildLocalAddressList(const std::vector<std::string>& hostAddresses)
{
    LocalAddresses = LocalAddressChoices(hostAddresses);
    // Both addresses are seeded from the same list, so if both are empty they get the same first
    // address.
    SeedAddressInUse(ExternalAddressInUse, hostAddresses);
    SeedAddressInUse(InternalAddressInUse, hostAddresses);
}

namespace kavrin::config {

std::vector<std::string> LocalAddressChoices(const std::vector<std::string>& hostAddresses)
{
    std::vector<std::string> choices = {"Default", "Automatic"};
    choices.insert(choices.end(), hostAddresses.begin(), hostAddresses.end());
    return choices;
}

// An address already set stays, even when the host no longer lists it; without host addresses an
// empty one stays empty.
void SeedAddressInUse(std::string& addressInUse, const std::vector<std::string>& hostAddresses)
{
    if (addressInUse.empty() && !hostAddresses.empty())
        addressInUse = hostAddresses.front();
}

} // namespace kavrin::config

void Kavrin_Configuration::RefreshRasEntries()
{
    // Cleared before the query, so a failed listing leaves no names from an earlier read.
    RasEntries.clear();
    // A host without dial-up simply lists no entry: the service says so
    // when it is to dial, the dialogs where the choice would be.
    if (const auto entries = kavrin::SystemDialer()->ListEntries())
        RasEntries = *entries;
}

namespace {

// Compares position by position: the same records in another order count as different, which
// matters for lists whose order is a setting, such as rules and mailboxes.
template <class T>
bool SameRecords(const std::vector<std::shared_ptr<T>>& a, const std::vector<std::shared_ptr<T>>& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Copied configurations share their records, so equal pointers settle most of a copy's
        // list without a value comparison; two nulls also pass here. A shared record changed in
        // place therefore never shows as a difference.
        if (a[i] == b[i])
            continue;
        // A null on one side only is a difference, and testing for it first keeps the dereference
        // valid.
        if (!a[i] || !b[i] || !(*a[i] == *b[i]))
            return false;
    }
    return true;
}

// A new ListId needs a case here; without one it falls through to the final return and its changes
// count as equal.
bool SameList(ListId id, const Kavrin_Configuration& a, const Kavrin_Configuration& b)
{
    switch (id) {
    case ListId::Domains: return a.Domains == b.Domains;
    case ListId::Mailboxes: return SameRecords(a.Mailboxes, b.Mailboxes);
    case ListId::Schedule: return SameRecords(a.Schedule, b.Schedule);
    case ListId::RasEntries: return a.RasEntries == b.RasEntries;
    case ListId::Rules: return SameRecords(a.Rules, b.Rules);
    case ListId::Spamservers: return SameRecords(a.Spamservers, b.Spamservers);
    case ListId::ReservedConditionLists: return true; // holds nothing
    case ListId::Exchanged_Domains: return SameRecords(a.Exchanged_Domains, b.Exchanged_Domains);
    case ListId::LocalAddresses: return a.LocalAddresses == b.LocalAddresses;
    case ListId::Whitelist: return a.Whitelist == b.Whitelist;
    case ListId::Blacklist: return a.Blacklist == b.Blacklist;
    }
    return true;
}

} // namespace

namespace kavrin::config {

bool SameValue(const ConfigItem& item, const Kavrin_Configuration& a, const Kavrin_Configuration& b)
{
    if (item.kind == ItemKind::List)
        return SameList(item.list, a, b);
    // Table entries that are neither list nor scalar have no value to compare, so they count as
    // equal.
    if (!item.IsScalar())
        return true;
    return item.IsText() ? GetText(a, item) == GetText(b, item) : GetNumber(a, item) == GetNumber(b, item);
}

} // namespace kavrin::config

// Walks the member table and stops at the first difference, so a setting takes part only through
// its table entry; a member declared outside the table would go unnoticed.
bool Kavrin_Configuration::SameSettings(const Kavrin_Configuration& other) const
{
    for (const ConfigItem& item : ConfigItems())
        if (!SameValue(item, *this, other))
            return false;
    return true;
}
