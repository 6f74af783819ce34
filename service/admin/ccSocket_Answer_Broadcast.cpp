// Answering discovery probes with the host name.
#include "service/admin/ccSocket_Answer_Broadcast.h"
#include "platform/pump/PortNumber.h"

#include "net/admin/AdminProtocol.h"
#include "platform/pump/SocketCalls.h"

#include <arpa/inet.h>
#include <memory>

int ccSocket_Answer_Broadcast::TransmitLine(const std::string& line)
{
    const std::string text = kavrin::admin::WithCrLfEnd(line);
    return Send(text.data(), static_cast<int>(text.size()));
}

void ccSocket_Answer_Broadcast::OnReceive(int /*error*/)
{
    // Not cleared: a probe of a few bytes takes only the page it is written to.
    thread_local const auto buffer = std::make_unique_for_overwrite<char[]>(kavrin::admin::kReceiveBuffer);
    kavrin::sockcall::DatagramPath path;
    const int n = ReceiveFromWithPath(buffer.get(), kavrin::admin::kReceiveBuffer, path);
    if (n <= 0)
        return;
    if (!m_strOnlyAddress.empty()) {
        in_addr only{};
        if (!kavrin::sockcall::ParseDottedAddress(m_strOnlyAddress.c_str(), only) ||
            (only.s_addr != path.local.s_addr && only.s_addr != path.destination.s_addr))
            return; // a probe on another network of this machine
    }
    const auto networkPort = kavrin::NetworkPort(m_nAnswerPort);
    if (!networkPort)
        return;
    const int on = 1;
    (void)SetSockOpt(SO_BROADCAST, &on, sizeof on);
    const std::string name = kavrin::admin::LocalHostName();
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = *networkPort;
    to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    (void)SendToVia(name.data(), static_cast<int>(name.size()), to, path);
}
