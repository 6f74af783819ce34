// ccSocket_Master_SMTPServer: the outgoing relay's listening socket. Its
// creator creates it on a port and address and puts it into listening
// state; for each connection it makes a session (ccSMTP_Server_Socket) that
// hands its messages to the queue the creator gave (m_pQueue).
//
// It owns its sessions: a session is freed once it has closed, whichever
// side closed it (deferred while one of its handlers still runs), and the
// listener's destructor frees those still open. Bounded against a hostile
// or stuck peer: at most kMaxSessions at a time (further connections are
// closed at once) and, through CloseIdleSessions, which the host calls now
// and then, no session silent for longer than kIdleLimitMs.
#pragma once

#include "net/ccSocket.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class ccSMTP_Server_Socket;

namespace kavrin {
class RelayQueue;
}

class ccSocket_Master_SMTPServer : public ccSocket {
public:
    static constexpr std::size_t kMaxSessions = 20;
    // The standard's server time-out for the next command is 5 minutes.
    static constexpr std::int64_t kIdleLimitMs = 10 * 60 * 1000;

    ccSocket_Master_SMTPServer();
    ~ccSocket_Master_SMTPServer() override;

    // Ends every session whose peer sent nothing for kIdleLimitMs until
    // nowMs (the pump's monotonic clock); each is logged.
    void CloseIdleSessions(std::int64_t nowMs);
    [[nodiscard]] std::size_t SessionCount() const { return m_sessions.size(); }

    // A session closed: taken off the list and freed.
    void OnChildClosed(ccSocket* child) override;

    kavrin::RelayQueue* m_pQueue = nullptr; // not owned; given by the creator
    // The largest message text a session takes (see ccSMTP_Server_Socket).
    std::uint64_t m_nMaxMessageBytes;

protected:
    void OnAccept(int error) override;

private:
    std::vector<std::unique_ptr<ccSMTP_Server_Socket>> m_sessions;
};
