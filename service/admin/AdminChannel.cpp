// Opening and closing the administrator channel's sockets.
#include "service/admin/AdminChannel.h"

#include "core/Dialog_with_Logfile_and_Trigger.h"
#include "core/FormatResourceMessage.h"
#include "net/admin/AdminProtocol.h"
#include "platform/pump/ListenBacklog.h"
#include "platform/pump/SocketCalls.h"
#include "platform/pump/WinsockErrors.h"
#include "service/log/LogWriter.h"

#include <cstdlib>
#include <string>

namespace kavrin {
namespace {

// Opens, reports on and closes the two sockets administrators use, a stream listener and a
// datagram responder. Open starts with Close, so it can be called again, and it treats the sockets
// independently: a failure of one is logged and does not stop the other. The listener is also a
// sink of the log writer from Open until Close, which ties its lifetime to that registration.
unsigned PortFromEnvironment(const char* name, unsigned fixed)
{
    const char* text = std::getenv(name);
    if (!text || !*text)
        return fixed;
    char* end = nullptr;
    const unsigned long port = std::strtoul(text, &end, 10);
    // The whole value must be a number in range: 8080 and 0 are accepted, while 80x and 70000 fall
    // back to the fixed port. A number too large for strtoul comes back as its maximum and falls
    // back too.
    return (*end == '\0' && port <= 65535) ? static_cast<unsigned>(port) : fixed;
}

// Null (every address) for the two words that mean "no particular one".
const char* BindAddress(const std::string& internalSourceIp)
{
    // The returned pointer refers to the caller's string and is valid only while that string lives
    // unchanged.
    return internalSourceIp == "Default" || internalSourceIp == "Automatic" ? nullptr : internalSourceIp.c_str();
}

std::string Where(const char* address, unsigned port)
{
    return std::string(address ? address : "*") + ":" + std::to_string(port);
}

} // namespace

AdminChannel::Ports AdminChannel::PortsFromEnvironment()
{
    return {PortFromEnvironment("KAVRIN_VIEWER_PORT", admin::kViewerPort),
            PortFromEnvironment("KAVRIN_DISCOVERY_PORT", admin::kDiscoveryPort)};
}

// Only references are kept, so all four objects must outlive the channel.
AdminChannel::AdminChannel(LogWriter& writer, Dialog_with_Logfile_and_Trigger& log, CycleTrigger& cycles,
                           class_with_saveload_config& store)
    : m_writer(writer), m_log(log), m_cycles(cycles), m_store(store)
{
}

AdminChannel::~AdminChannel() { Close(); }

void AdminChannel::Open(const std::string& internalSourceIp, Ports ports)
{
    Close();
    const char* const address = BindAddress(internalSourceIp);

    m_listener = std::make_unique<ccSocket_Master_Viewer>(m_writer, m_cycles, m_store);
    m_listener->m_pLog = &m_log;
    m_writer.AddSink(*m_listener, LogWriter::SinkOrder::WithBacklog);
    // Listen is tried only once Create has succeeded. On failure the object stays in m_listener
    // with its socket closed and remains a log sink until Close.
    if (!m_listener->Create(ports.viewer, SOCK_STREAM, FD_ALL_EVENTS, address) ||
        !m_listener->Listen(SystemListenBacklog())) {
        m_log.WriteLogLine(FormatResourceMessage(TextId::AdminChannelUnavailable, Where(address, ports.viewer),
                                                 SocketErrorText(ccSocket::GetLastError())));
        m_listener->Close();
    }

    m_responder = std::make_unique<ccSocket_Answer_Broadcast>();
    m_responder->m_pLog = &m_log;
    m_responder->m_nAnswerPort = admin::kAnswerPort;
    m_responder->m_strOnlyAddress = address ? address : "";
    // Bound to every address (see the header); an address that is no
    // dotted address confines it to nothing, like the listener.
    in_addr parsed{};
    // One error value covers both kinds of failure: an address that does not parse, for which no
    // socket is created, and a failed socket call.
    int error = 0;
    if (address && !sockcall::ParseDottedAddress(address, parsed))
        error = WSAEINVAL;
    else if (!m_responder->Create(ports.discovery, SOCK_DGRAM, FD_ALL_EVENTS, nullptr) ||
             !m_responder->EnablePacketInfo())
        error = ccSocket::GetLastError();
    if (error != 0) {
        m_log.WriteLogLine(
            FormatResourceMessage(TextId::DiscoveryUnavailable, Where(address, ports.discovery), SocketErrorText(error)));
        m_responder->Close();
    }
}

void AdminChannel::Close()
{
    if (m_responder) {
        m_responder->Close();
        m_responder.reset();
    }
    if (!m_listener)
        return;
    // The writer must let go of the listener before it is destroyed, or the next log line would go
    // to a dead object.
    m_writer.RemoveSink(*m_listener);
    m_listener->CloseSessions();
    m_listener->Close();
    m_listener.reset();
}

void AdminChannel::ReportTurnedAway()
{
    if (m_listener)
        m_listener->ReportTurnedAway();
}

unsigned AdminChannel::ViewerPort() const
{
    std::string address;
    unsigned port = 0;
    // Asks the socket instead of remembering the requested port, since a request for port 0 lets
    // the system choose one.
    if (!m_listener || !m_listener->GetSockName(address, port))
        return 0;
    return port;
}

} // namespace kavrin
