/*
 * Checks an account's settings for a usable target address and returns the refusal text if one is
 * needed but missing.
 */
#include "mail/fetch/AccountTargets.h"

#include "core/FormatResourceMessage.h"
#include "core/address/AddressScan.h"
#include "core/config/ConfigRecords.h"

namespace kavrin {

std::optional<std::string> MissingTargetRefusal(const POP3_IMAP_Properties& account)
{
    // Any value other than 1 counts as a single mailbox. The rerouting address matters only while
    // rerouting is switched on.
    const bool distributed = account.Distribute == 1;
    if (!distributed && ExtractAddresses(account.Forward_all_to).empty())
        return FormatResourceMessage(TextId::SingleMailboxWithoutAddress, account.Displayname);
    if (distributed && account.Reroute_unknown && ExtractAddresses(account.Reroute_unknown_to).empty())
        return FormatResourceMessage(TextId::RerouteWithoutAddress, account.Displayname);
    return std::nullopt;
}

} // namespace kavrin
