// ccSocket_Master_Viewer: the listener of the administrator's TCP channel.
// It accepts each connection into a ccSocket_Viewer that it owns, greets it
// (string 71 with the host name and the port), sends it the last 100 log
// lines, and from then on every new log line with "\r\n".
//
// Log lines are collected and sent to the sessions in batches (at the next
// pump pass, or at once when much is waiting), each session's output in
// order with its replies; logging thus costs one append however many
// administrators watch. A session that falls more than kMaxLagBytes behind
// (its peer does not read) is closed with a log line, so no administrator
// can hold up the service or grow its memory. At most kMaxSessions are
// served; a further connection is closed at once. A session is removed
// when its peer closes, freed once none of its handlers runs any more.
#pragma once

#include "net/ccSocket.h"
#include "service/admin/ccSocket_Viewer.h"
#include "service/log/LogLineSink.h"

#include <cstddef>
#include <deque>
#include <list>
#include <memory>
#include <string>
#include <vector>

class ccSocket_Master_Viewer final : public ccSocket, public kavrin::LogLineSink {
public:
    static constexpr std::size_t kMaxSessions = 255;
    static constexpr std::size_t kMaxLagBytes = 1u << 20;

    ccSocket_Master_Viewer() = default;
    ~ccSocket_Master_Viewer() override;

    // LogLineSink, on the service thread: the line is added to the history
    // and sent to every session.
    void PublishLogLine(const std::string& line) override;

    // Sends the collected log lines to every session now (a reply is about
    // to go out, or a new session is about to get the history).
    void FlushLog();
    // Closes every session and empties both lists.
    void CloseSessions();

    void OnChildClosed(ccSocket* child) override;

    std::list<std::unique_ptr<ccSocket_Viewer>> m_sessions;
    std::deque<std::string> m_history; // each line with "\r\n"

protected:
    void OnAccept(int error) override;
    void OnClose(int error) override;
    void OnPostedMessage(const kavrin::PostedMessage& message) override;

private:
    void ScheduleFlush();
    void TurnAway();

    std::string m_pendingLog;   // lines not yet sent to the sessions
    bool m_bFlushPosted = false;
    bool m_bTurningAway = false; // a connection was turned away since there was room
};
