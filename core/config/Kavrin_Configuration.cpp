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

void SeedAddressInUse(std::string& addressInUse, const std::vector<std::string>& hostAddresses)
{
    if (addressInUse.empty() && !hostAddresses.empty())
        addressInUse = hostAddresses.front();
}

} // namespace kavrin::config

void Kavrin_Configuration::RefreshRasEntries()
{
    RasEntries.clear();
    // A host without dial-up simply lists no entry: the service says so
    // when it is to dial, the dialogs where the choice would be.
    if (const auto entries = kavrin::SystemDialer()->ListEntries())
        RasEntries = *entries;
}

namespace {

template <class T>
bool SameRecords(const std::vector<std::shared_ptr<T>>& a, const std::vector<std::shared_ptr<T>>& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] == b[i])
            continue;
        if (!a[i] || !b[i] || !(*a[i] == *b[i]))
            return false;
    }
    return true;
}

} // namespace

bool Kavrin_Configuration::SameSettings(const Kavrin_Configuration& other) const
{
    for (const ConfigItem& item : ConfigItems()) {
        if (!item.IsScalar())
            continue;
        if (item.IsText() ? GetText(*this, item) != GetText(other, item)
                          : GetNumber(*this, item) != GetNumber(other, item))
            return false;
    }
    return Domains == other.Domains && SameRecords(Mailboxes, other.Mailboxes) &&
           SameRecords(Schedule, other.Schedule) && SameRecords(Rules, other.Rules) &&
           SameRecords(Spamservers, other.Spamservers) && Blacklist == other.Blacklist &&
           Whitelist == other.Whitelist && SameRecords(Exchanged_Domains, other.Exchanged_Domains) &&
           LocalAddresses == other.LocalAddresses && RasEntries == other.RasEntries;
}
