/*
 * Probes the host's local addresses for one that reaches the outside and makes it the external
 * address in use.
 */
#include "mail/fetch/AddressSwitch.h"

#include "core/config/Kavrin_Configuration.h"
#include "mail/MailContext.h"
#include "mail/state/MailState.h"
#include "platform/LocalAddresses.h"

namespace kavrin {
namespace {

constexpr int kProbeTimeoutSeconds = 30;

} // namespace

void SwitchExternalAddress(const MailContext& mail)
{
    LocalAddressesInUse& inUse = mail.state.m_addresses;
    inUse.RebuildChoices(mail.config, LocalIPv4Addresses());
    // Set before the probing, so an attempt that finds nothing, or is left by an exception, counts
    // as tried too.
    mail.state.m_bAddressSwitchTried = true;
    const bool proxy = mail.config.UseHTTPProxy;
    std::string found = FindWorkingLocalAddress(
        inUse.Choices(mail.config), inUse.External(mail.config), proxy ? mail.config.HTTPProxy : kUpdateWebHost,
        proxy ? static_cast<unsigned>(mail.config.HTTPProxyPort) : 80u, kProbeTimeoutSeconds, mail.log);
    if (!found.empty())
        inUse.UseExternal(std::move(found));
}

} // namespace kavrin
