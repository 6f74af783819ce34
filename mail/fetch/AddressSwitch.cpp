#include "mail/fetch/AddressSwitch.h"

#include "core/FormatResourceMessage.h"
#include "core/ccException.h"
#include "mail/MailProcessor.h"
#include "net/ccSocket.h"
#include "platform/pump/SocketEvents.h"

#include <sys/socket.h>

namespace kavrin {
namespace {

constexpr int kAddressNotAvailable = 10049;
constexpr int kProbeTimeoutSeconds = 30;

bool AddressWorks(const MailProcessor& processor, const std::string& candidate)
{
    ccSocket probe;
    probe.m_nTimeout = kProbeTimeoutSeconds;
    if (!probe.Create(0, SOCK_STREAM, FD_ALL_EVENTS, candidate.c_str())) {
        probe.Close();
        return false;
    }
    const int error = AsyncSocket::GetLastError();
    bool connected = false;
    try {
        connected = processor.UseHTTPProxy
                        ? probe.ConnectAndWait(processor.HTTPProxy, static_cast<unsigned>(processor.HTTPProxyPort))
                        : probe.ConnectAndWait(kUpdateWebHost, 80);
    } catch (const ccException&) {
        // Unreachable from this address (no connection within the time, or
        // the connect could not start): only the outcome of the whole
        // switch is logged, so the candidate simply does not work.
        connected = false;
    }
    probe.Close();
    return error != kAddressNotAvailable && connected;
}

} // namespace

std::string MailboxBindAddress(const MailProcessor& processor)
{
    if (processor.External_source_IP == "Default")
        return {};
    if (processor.External_source_IP == "Automatic")
        return processor.ExternalAddressInUse;
    return processor.External_source_IP;
}

void SwitchExternalAddress(MailProcessor& processor)
{
    processor.BuildLocalAddressList();
    processor.m_bAddressSwitchTried = true;
    const std::vector<std::string> candidates = processor.LocalAddresses;
    for (const std::string& candidate : candidates) {
        // The two choice words are no addresses and can never be bound.
        if (candidate == processor.ExternalAddressInUse || candidate == "Default" || candidate == "Automatic")
            continue;
        if (!AddressWorks(processor, candidate))
            continue;
        processor.WriteLog(FormatResourceMessage(TextId::LocalAddressUnusable, processor.ExternalAddressInUse, candidate));
        processor.ExternalAddressInUse = candidate;
        return;
    }
}

} // namespace kavrin
