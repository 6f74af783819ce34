// The administrator's discovery probe and the answers it collects.
#include "net/admin/ccSocket_Broadcaster.h"
#include "platform/pump/PortNumber.h"

#include "net/admin/AdminProtocol.h"
#include "platform/pump/SocketCalls.h"

#include <arpa/inet.h>

// Finds services with one UDP broadcast and fills the dialog's list from the answers.
// StartDiscovery sets m_pDialog before probing, because OnReceive drops what arrives without it. A
// local service is listed, selected and connected to without waiting for answers.
bool ccSocket_Broadcaster::Probe(unsigned answerPort, unsigned probePort)
{
    const auto networkPort = kavrin::NetworkPort(probePort);
    if (!networkPort || !Create(answerPort, SOCK_DGRAM, kavrin::FD_ALL_EVENTS, nullptr))
        return false;
    // Without SO_BROADCAST the system refuses to send to the broadcast address, and the length
    // comparison below then gives false.
    const int on = 1;
    (void)SetSockOpt(SO_BROADCAST, &on, sizeof on);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = *networkPort;
    to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    const std::string_view probe = kavrin::admin::kProbe;
    return SendTo(probe.data(), static_cast<int>(probe.size()), to) == static_cast<int>(probe.size());
}

int ccSocket_Broadcaster::TransmitLine(const std::string& line)
{
    const std::string text = kavrin::admin::WithCrLfEnd(line);
    return Send(text.data(), static_cast<int>(text.size()));
}

void ccSocket_Broadcaster::OnReceive(int /*error*/)
{
    // One buffer per thread, reused by later calls, keeps 100000 bytes off the stack.
    thread_local std::string buffer(static_cast<std::size_t>(kavrin::admin::kReceiveBuffer), '\0');
    sockaddr_in from{};
    const int n = ReceiveFrom(buffer.data(), kavrin::admin::kReceiveBuffer, &from);
    if (n <= 0 || !m_pDialog)
        return;
    const std::string_view received(buffer.data(), static_cast<std::size_t>(n));
    // The name ends at the first NUL; without one, find gives npos and the whole datagram is
    // taken.
    const std::string_view name = received.substr(0, received.find('\0'));
    if (name.size() > kMaxAnswer)
        return;
    kavrin::admin::ServerList& servers = m_pDialog->Servers();
    const std::string entry =
        kavrin::admin::ServerList::AnswerEntry(std::string(name), kavrin::sockcall::DottedText(from.sin_addr));
    // A size of 1 after a successful Add means the list was empty before. With the local entry
    // already listed, an answer makes it 2 and the selection stays.
    if (!servers.Add(entry) || servers.Entries().size() != 1)
        return;
    servers.Select(entry);
    m_pDialog->ConnectSelected();
}

namespace kavrin::admin {

void StartDiscovery(ccSocket_Broadcaster& broadcaster, DiscoveryDialog& dialog, bool localServiceInstalled)
{
    broadcaster.m_pDialog = &dialog;
    (void)broadcaster.Probe(kAnswerPort, kDiscoveryPort);
    if (!localServiceInstalled)
        return;
    // Adding comes before selecting, since Select ignores an entry that is not listed.
    const std::string entry = ServerList::LocalEntry(LocalHostName());
    (void)dialog.Servers().Add(entry);
    dialog.Servers().Select(entry);
    dialog.ConnectSelected();
}

} // namespace kavrin::admin
