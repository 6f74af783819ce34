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
// with a log line. At most
// kMaxSessions are served, and at most kMaxSessionsPerAddress from one
// peer address, so one address cannot take the channel from the others; a
// further connection is closed at once, with one log line while it goes
// on. A session is never ended for being quiet: a watcher only reads. The
// text that the sessions of one address put into the log is bounded by
// the listener's PeerLogBudget. A session is removed when its peer closes,
// freed once none of its handlers runs any more.
#pragma once

#include "net/ccSocket.h"
#include "service/admin/PeerLogBudget.h"
#include "service/admin/ccSocket_Viewer.h"
#include "service/log/LogFanOutThread.h"
#include "service/log/LogLineSink.h"

#include <cstddef>
#include <deque>
#include <list>
#include <memory>
#include <set>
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
    // Closes a connection that is not served; `why` is logged once while
    // turning away lasts (for the channel, or for the address).
    void TurnAway(ccSocket& refused, const std::string& key, const std::string& why);
    [[nodiscard]] std::size_t SessionsFrom(const std::string& peer) const;

    kavrin::LogWriter& m_writer;
    kavrin::CycleTrigger& m_cycles;
    class_with_saveload_config& m_store;
    // "" (the channel is full) and the addresses at their limit that had a
    // connection turned away since they last had room.
    std::set<std::string> m_turningAway;
    kavrin::PeerLogBudget m_logBudget;
    kavrin::LogFanOutThread m_output;
};
