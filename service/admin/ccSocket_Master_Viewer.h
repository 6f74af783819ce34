// ccSocket_Master_Viewer: the listener of the administrator's TCP channel.
// It accepts each connection into a ccSocket_Viewer that it owns, greets it
// (string 71 with the host name and the port), sends it the last 100 log
// lines, and from then on every new log line with "\r\n".
//
// What goes out to the sessions (log lines, greeting, replies) is written
// by a thread of its own (LogFanOutThread) in order per session, so a log
// line costs the service one append however many administrators watch, and
// no administrator can hold up the service: one that falls more than 1 MB
// behind and reads nothing for 2 seconds (or 16 MB behind) is disconnected
// with a log line. At most kMaxSessions are served, and at most
// kMaxSessionsPerAddress from one peer address. When the channel (or an
// address) is full, SessionAdmission decides: a session quiet for
// kQuietMs, or else the oldest of an address that holds more sessions than
// the newcomer's, is closed to make room, so no set of addresses can keep
// an administrator out for good; otherwise the connection is closed at
// once. A peer on this machine whose user the kernel names as root, the
// service's user or a member of its group (the local KavrinAdmin of a
// desktop user, which saves the configuration through this channel) is
// trusted: it always gets a place, and no untrusted connection takes it,
// whatever other local users do on 127.0.0.1. Connections turned away are logged once and then summed in one
// line a minute (TurnAwayTally), and the text that the sessions put into
// the log is bounded per address and for all together (PeerLogBudget), so
// many addresses cannot fill the log either. A session is removed when its
// peer closes, freed once none of its handlers runs any more.
#pragma once

#include "net/admin/AdminProtocol.h"
#include "net/ccSocket.h"
#include "service/admin/PeerLogBudget.h"
#include "service/admin/TurnAwayTally.h"
#include "service/admin/ccSocket_Viewer.h"
#include "service/log/LogFanOutThread.h"
#include "service/log/LogLineSink.h"

#include <cstddef>
#include <deque>
#include <list>
#include <netinet/in.h>
#include <cstdint>
#include <memory>
#include <string>

namespace kavrin {
class LogWriter;
}

class ccSocket_Master_Viewer final : public ccSocket, public kavrin::LogLineSink {
public:
    static constexpr std::size_t kMaxSessions = 255;
    // Enough for every administrator behind one address (a gateway, a
    // terminal server), few enough that 16 addresses are needed to fill
    // the channel.
    static constexpr std::size_t kMaxSessionsPerAddress = 16;
    // A session that has sent nothing for so long (one left idle, or a
    // watcher whose KavrinAdmin sends no keep-alive) gives its place to a
    // new connection when the channel is full.
    static constexpr std::int64_t kQuietMs = 60 * 1000;
    // A watching KavrinAdmin speaks (its keep-alive) well within that.
    static_assert(kQuietMs >= 2 * kavrin::admin::kKeepAliveMs);

    // The writer orders the greeting and history of a new session against
    // the lines published after them; every session gets the cycle trigger
    // and the configuration text store.
    ccSocket_Master_Viewer(kavrin::LogWriter& writer, kavrin::CycleTrigger& cycles,
                           class_with_saveload_config& store);
    ~ccSocket_Master_Viewer() override;

    // LogLineSink, called by the writer under its lock: the line is added to
    // the history and goes to every session.
    void PublishLogLine(const std::string& line) override;
    // Closes every session and empties both lists.
    void CloseSessions();

    void OnChildClosed(ccSocket* child) override;
    // Writes the sum of the connections turned away in a minute that is
    // over; the run loop calls it every minute.
    void ReportTurnedAway();

    // The sessions' output (their replies go there too).
    [[nodiscard]] kavrin::LogFanOutThread& Output() { return m_output; }
    // What each peer address may still put into the log.
    [[nodiscard]] kavrin::PeerLogBudget& LogBudget() { return m_logBudget; }

    std::list<std::unique_ptr<ccSocket_Viewer>> m_sessions;
    std::deque<std::string> m_history; // each line with "\r\n"

protected:
    void OnAccept(int error) override;
    void OnClose(int error) override;
    void OnPostedMessage(const kavrin::PostedMessage& message) override;

private:
    // Makes room for a connection from `peer`: false when it is refused
    // (the refusal is counted), true when it may be served (a session that
    // had to give its place is closed and counted).
    [[nodiscard]] bool MakeRoom(const ccSocket_Viewer& newcomer, std::int64_t nowMs);
    // Sets what admission knows of an accepted session: its address, and
    // whether its peer is a local user trusted with the service's files
    // (LocalPeer.h), who then has a share of places of its own.
    static void AdmitAs(ccSocket_Viewer& session, const sockaddr_in& peer, const std::string& peerText);
    // Counts a connection turned away; `why` is logged when it is the first
    // of a minute.
    void CountTurnedAway(const std::string& peer, const std::string& why, std::int64_t nowMs);
    // Sessions under one admission key (an address, or a trusted user's).
    [[nodiscard]] std::size_t SessionsFrom(const std::string& key) const;

    kavrin::LogWriter& m_writer;
    kavrin::CycleTrigger& m_cycles;
    class_with_saveload_config& m_store;
    kavrin::TurnAwayTally m_turnedAway;
    kavrin::PeerLogBudget m_logBudget;
    kavrin::LogFanOutThread m_output;
};
