// The administrator channel's listener: accepting, greeting, the history,
// and the batched log lines to every session.
#include "service/admin/ccSocket_Master_Viewer.h"

#include "core/Dialog_with_Logfile_and_Trigger.h"
#include "core/ccException.h"
#include "net/admin/AdminProtocol.h"
#include "platform/pump/SocketCalls.h"

#include <algorithm>

namespace {

constexpr std::uint32_t kFlushMessage = 1;
// Collected lines go out at the next pump pass, or at once past this size.
constexpr std::size_t kFlushAtOnce = 64u << 10;

} // namespace

ccSocket_Master_Viewer::~ccSocket_Master_Viewer() { CloseSessions(); }

void ccSocket_Master_Viewer::OnAccept(int /*error*/)
{
    if (m_sessions.size() >= kMaxSessions) {
        TurnAway();
        return;
    }
    auto session = std::make_unique<ccSocket_Viewer>();
    sockaddr_in peer{};
    if (!Accept(*session, &peer))
        return; // nothing is kept of a connection that could not be taken
    session->m_pLog = m_pLog;
    session->m_pParent = this;
    session->m_strPeer = kavrin::sockcall::DottedText(peer.sin_addr);

    // Lines logged so far are in the history the new session receives.
    FlushLog();
    std::string address;
    unsigned port = 0;
    (void)GetSockName(address, port);
    ccSocket_Viewer& s = *session;
    m_sessions.push_back(std::move(session));
    try {
        bool sent = s.TransmitLine(kavrin::admin::Greeting(kavrin::admin::LocalHostName(), port)) >= 0;
        for (const std::string& line : m_history)
            sent = sent && s.TransmitLine(line) >= 0;
        if (!sent)
            s.End("");
    } catch (const ccException& e) {
        s.End("Administrator connection from " + s.m_strPeer + " ended: " + e.Reason);
    }
}

void ccSocket_Master_Viewer::TurnAway()
{
    ccSocket refused;
    if (Accept(refused))
        refused.Close();
    if (!m_bTurningAway && m_pLog)
        m_pLog->WriteLogLine("Administrator channel: " + std::to_string(kMaxSessions) +
                             " connections are open; further connections are turned away.");
    m_bTurningAway = true;
}

void ccSocket_Master_Viewer::OnClose(int /*error*/) {}

void ccSocket_Master_Viewer::OnChildClosed(ccSocket* child)
{
    const auto it = std::find_if(m_sessions.begin(), m_sessions.end(),
                                 [&](const std::unique_ptr<ccSocket_Viewer>& s) { return s.get() == child; });
    if (it == m_sessions.end())
        return;
    std::unique_ptr<ccSocket_Viewer> gone = std::move(*it);
    m_sessions.erase(it);
    if (m_sessions.size() < kMaxSessions)
        m_bTurningAway = false;
    // A session whose own handler still runs (its cycle command) is freed
    // when that handler returns.
    kavrin::DeleteSocketWhenIdle(std::move(gone));
}

void ccSocket_Master_Viewer::PublishLogLine(const std::string& line)
{
    m_history.push_back(line + "\r\n");
    while (m_history.size() > kavrin::admin::kHistoryLines)
        m_history.pop_front();
    if (m_sessions.empty())
        return;
    m_pendingLog += m_history.back();
    if (m_pendingLog.size() >= kFlushAtOnce)
        FlushLog();
    else
        ScheduleFlush();
}

void ccSocket_Master_Viewer::ScheduleFlush()
{
    if (m_bFlushPosted)
        return;
    kavrin::PostedMessage message;
    message.code = kFlushMessage;
    Pump().Post(PumpId(), std::move(message));
    m_bFlushPosted = true;
}

void ccSocket_Master_Viewer::OnPostedMessage(const kavrin::PostedMessage& message)
{
    if (message.code != kFlushMessage)
        return;
    m_bFlushPosted = false;
    FlushLog();
}

void ccSocket_Master_Viewer::FlushLog()
{
    if (m_pendingLog.empty())
        return;
    std::string batch;
    batch.swap(m_pendingLog); // lines logged while sending form the next batch

    std::vector<ccSocket_Viewer*> behind;
    std::vector<ccSocket_Viewer*> broken;
    for (const auto& session : m_sessions) {
        if (session->m_bClosed)
            continue;
        int sent = -1;
        try {
            sent = session->TransmitLine(batch);
        } catch (const ccException&) {
            // closed meanwhile: its close notification removes it
            continue;
        }
        if (sent < 0)
            broken.push_back(session.get());
        else if (session->PendingOutput() > kMaxLagBytes)
            behind.push_back(session.get());
    }
    // Ending one may log, and that may end another: each is looked up again.
    const auto listed = [this](ccSocket_Viewer* s) {
        return std::any_of(m_sessions.begin(), m_sessions.end(), [s](const auto& p) { return p.get() == s; });
    };
    for (ccSocket_Viewer* session : broken)
        if (listed(session))
            session->End("");
    for (ccSocket_Viewer* session : behind)
        if (listed(session))
            session->End("Administrator connection from " + session->m_strPeer + " closed: it fell more than " +
                      std::to_string(kMaxLagBytes) + " bytes behind the log.");
}

void ccSocket_Master_Viewer::CloseSessions()
{
    std::list<std::unique_ptr<ccSocket_Viewer>> sessions;
    sessions.swap(m_sessions);
    for (auto& session : sessions) {
        session->Close();
        kavrin::DeleteSocketWhenIdle(std::move(session));
    }
    m_history.clear();
    m_pendingLog.clear();
}
