// The check of a stored port before a connection is made to it.
#include "core/config/StoredPort.h"

#include "core/FormatResourceMessage.h"
#include "platform/pump/PortNumber.h"

namespace kavrin {

std::optional<std::string> StoredPortRefusal(const std::string& server, int port)
{
    if (IsConnectablePort(port))
        return std::nullopt;
    return FormatResourceMessage(TextId::StoredPortOutOfRange, port, server);
}

} // namespace kavrin
