// ccSocket_Broadcaster: the administrator's discovery socket. Probe()
// broadcasts the probe to the services' port once; every answer (a
// service's host name, broadcast back to this socket's port) becomes a
// list entry with the address it came from. The first entry of an empty
// list is selected and the dialog is asked to connect to it; later answers
// are only listed. Nothing here reports an error: a probe that cannot be
// sent, or an answer that cannot be read, leaves the list as it is.
#pragma once

#include "net/admin/ServerList.h"
#include "net/ccSocket.h"

#include <string>

namespace kavrin::admin {

// What the broadcaster needs of the administrator's main dialog.
class DiscoveryDialog {
public:
    virtual ~DiscoveryDialog() = default;
    virtual ServerList& Servers() = 0;
    // Connects to the selected entry.
    virtual void ConnectSelected() = 0;
};

} // namespace kavrin::admin

class ccSocket_Broadcaster final : public ccSocket {
public:
    // Host names are shorter; a longer answer is no service's.
    static constexpr std::size_t kMaxAnswer = 1000;

    ccSocket_Broadcaster() = default;

    // Opens the socket on answerPort (any address) and broadcasts the probe
    // to probePort once. False when either failed.
    bool Probe(unsigned answerPort, unsigned probePort);

    // The discovery sockets' line rule, one send, no log line.
    [[nodiscard]] int TransmitLine(const std::string& line) override;

    kavrin::admin::DiscoveryDialog* m_pDialog = nullptr; // not owned

protected:
    void OnReceive(int error) override;
};

namespace kavrin::admin {

// What the main dialog does when it opens: the probe (answers arrive
// later), then, when a service is installed on this machine, its entry,
// selected and connected at once.
void StartDiscovery(ccSocket_Broadcaster& broadcaster, DiscoveryDialog& dialog, bool localServiceInstalled);

} // namespace kavrin::admin
