// ccSocket_Answer_Broadcast: the service's discovery responder. Any
// datagram of one byte or more that reaches it (an administrator's probe;
// its content is not looked at) is answered with the host name, broadcast
// to the administrators' port, so every administrator listening there
// learns of this service. An empty datagram gets no answer.
//
// The socket is bound to every address, since on Linux a socket bound to
// one address receives no limited broadcast. When the service is confined
// to one address (m_strOnlyAddress), only probes that arrived on that
// address's interface, or were sent to it, are answered; the answer leaves
// by that interface from that address.
#pragma once

#include "net/ccSocket.h"

#include <string>

class ccSocket_Answer_Broadcast final : public ccSocket {
public:
    ccSocket_Answer_Broadcast() = default;

    // The discovery sockets' line rule (a bare "\n" at the end becomes
    // "\r\n"), one send, no log line, no check of the peer; the discovery
    // itself does not use it.
    [[nodiscard]] int TransmitLine(const std::string& line) override;

    // Dotted address the service is confined to; empty: every address.
    std::string m_strOnlyAddress;
    // Where answers go: the administrators' port.
    unsigned m_nAnswerPort = 0;

protected:
    void OnReceive(int error) override;
};
