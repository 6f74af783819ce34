// AdminChannel: what the run loop opens for administrators on the network
// and closes again at its end: the TCP listener of the line protocol
// (22773) and the UDP discovery responder (22772). Both are bound where
// Internal_source_IP says: every local address when it reads exactly
// "Default" or "Automatic", else that address; the responder's socket
// binds every address but answers only probes that reached that address
// (a socket bound to one address receives no limited broadcast on Linux).
// A socket that cannot be opened stays closed with a log line; the service
// runs on without it. The listener keeps the log history from its opening.
//
// Tests move the ports with KAVRIN_VIEWER_PORT and KAVRIN_DISCOVERY_PORT
// (0: any free port), so that a service under test never takes the fixed
// ports of the host.
//
// This folder is the service's side of the administrator protocol; the
// shared facts and the administrator's side are in net/admin/
// (AdminProtocol.h), the program in admin/.
#pragma once

#include "service/admin/ccSocket_Answer_Broadcast.h"
#include "service/admin/ccSocket_Master_Viewer.h"

#include <memory>
#include <string>

class Dialog_with_Logfile_and_Trigger;
class class_with_saveload_config;

namespace kavrin {

class LogWriter;

class AdminChannel {
public:
    struct Ports {
        unsigned viewer;
        unsigned discovery;
    };
    // The fixed ports, or the test overrides from the environment.
    [[nodiscard]] static Ports PortsFromEnvironment();

    // The sessions log to `log`, ask `cycles` for mail cycles and transfer
    // the configuration text through `store`.
    AdminChannel(LogWriter& writer, Dialog_with_Logfile_and_Trigger& log, CycleTrigger& cycles,
                 class_with_saveload_config& store);
    ~AdminChannel();
    AdminChannel(const AdminChannel&) = delete;
    AdminChannel& operator=(const AdminChannel&) = delete;

    // Opens both sockets for the configured internal source address.
    void Open(const std::string& internalSourceIp, Ports ports);
    // Closes the responder, then the listener with its sessions.
    void Close();
    // Writes the listener's sum of connections turned away in a minute that
    // is over (once a minute).
    void ReportTurnedAway();

    [[nodiscard]] ccSocket_Master_Viewer* Listener() { return m_listener.get(); }
    [[nodiscard]] ccSocket_Answer_Broadcast* Responder() { return m_responder.get(); }
    // The port the listener is bound to (0 when it is closed).
    [[nodiscard]] unsigned ViewerPort() const;

private:
    LogWriter& m_writer;
    Dialog_with_Logfile_and_Trigger& m_log;
    CycleTrigger& m_cycles;
    class_with_saveload_config& m_store;
    std::unique_ptr<ccSocket_Master_Viewer> m_listener;
    std::unique_ptr<ccSocket_Answer_Broadcast> m_responder;
};

} // namespace kavrin
