// Opening and closing the administrator channel's sockets.
#include "service/admin/AdminChannel.h"

#include "core/Dialog_with_Logfile_and_Trigger.h"
#include "net/admin/AdminProtocol.h"
#include "platform/pump/ListenBacklog.h"
#include "platform/pump/SocketCalls.h"
#include "platform/pump/WinsockErrors.h"
#include "service/log/LogWriter.h"

#include <cstdlib>
#include <string>

namespace kavrin {
namespace {

unsigned PortFromEnvironment(const char* name, unsigned fixed)
{
    const char* text = std::getenv(name);
    if (!text || !*text)
        return fixed;
    char* end = nullptr;
    const unsigned long port = std::strtoul(text, &end, 10);
    return (*end == '\0' && port <= 65535) ? static_cast<unsigned>(port) : fixed;
}

// Null (every address) for the two words that mean "no particular one".
const char* BindAddress(const std::string& internalSourceIp)
{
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

AdminChannel::AdminChannel(LogWriter& writer, Dialog_with_Logfile_and_Trigger& log, CycleTrigger& cycles,
                           class_with_saveload_config& store)
    : writer_(writer), log_(log), cycles_(cycles), store_(store)
{
}

AdminChannel::~AdminChannel() { Close(); }

void AdminChannel::Open(const std::string& internalSourceIp, Ports ports)
{
    Close();
    const char* const address = BindAddress(internalSourceIp);

    listener_ = std::make_unique<ccSocket_Master_Viewer>(writer_, cycles_, store_);
    listener_->m_pLog = &log_;
    writer_.AddSink(*listener_, LogWriter::SinkOrder::WithBacklog);
    if (!listener_->Create(ports.viewer, SOCK_STREAM, FD_ALL_EVENTS, address) ||
        !listener_->Listen(SystemListenBacklog())) {
        log_.WriteLogLine("Administrator channel not available on " + Where(address, ports.viewer) +
                          ": error " + std::to_string(ccSocket::GetLastError()));
        listener_->Close();
    }

    responder_ = std::make_unique<ccSocket_Answer_Broadcast>();
    responder_->m_pLog = &log_;
    responder_->m_nAnswerPort = admin::kAnswerPort;
    responder_->m_strOnlyAddress = address ? address : "";
    // Bound to every address (see the header); an address that is no
    // dotted address confines it to nothing, like the listener.
    in_addr parsed{};
    int error = 0;
    if (address && !sockcall::ParseDottedAddress(address, parsed))
        error = WSAEINVAL;
    else if (!responder_->Create(ports.discovery, SOCK_DGRAM, FD_ALL_EVENTS, nullptr) ||
             !responder_->EnablePacketInfo())
        error = ccSocket::GetLastError();
    if (error != 0) {
        log_.WriteLogLine("Discovery responder not available on " + Where(address, ports.discovery) + ": error " +
                          std::to_string(error));
        responder_->Close();
    }
}

void AdminChannel::Close()
{
    if (responder_) {
        responder_->Close();
        responder_.reset();
    }
    if (!listener_)
        return;
    writer_.RemoveSink(*listener_);
    listener_->CloseSessions();
    listener_->Close();
    listener_.reset();
}

unsigned AdminChannel::ViewerPort() const
{
    std::string address;
    unsigned port = 0;
    if (!listener_ || !listener_->GetSockName(address, port))
        return 0;
    return port;
}

} // namespace kavrin
