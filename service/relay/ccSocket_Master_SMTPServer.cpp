// The relay listener: accepting sessions, letting closed ones go, and the
// bounds on their number and silence.
#include "service/relay/ccSocket_Master_SMTPServer.h"

#include "core/Dialog_with_Logfile_and_Trigger.h"
#include "core/FormatResourceMessage.h"
#include "service/relay/ccSMTP_Server_Socket.h"

#include <algorithm>
#include <string>

ccSocket_Master_SMTPServer::ccSocket_Master_SMTPServer() : m_nMaxMessageBytes(ccSMTP_Server_Socket::kMaxMessageBytes) {}

ccSocket_Master_SMTPServer::~ccSocket_Master_SMTPServer()
{
    // The sessions go first: none may tell a listener that is half gone.
    for (auto& session : m_sessions)
        session->m_pParent = nullptr;
    m_sessions.clear();
}

void ccSocket_Master_SMTPServer::OnAccept(int /*error*/)
{
    auto session = std::make_unique<ccSMTP_Server_Socket>();
    session->m_pLog = m_pLog;
    session->m_pQueue = m_pQueue;
    session->m_nMaxMessageBytes = m_nMaxMessageBytes;
    session->m_pParent = this;
    if (!Accept(*session))
        return;
    if (m_sessions.size() >= kMaxSessions) {
        if (m_pLog)
            m_pLog->WriteLogLine(FormatResourceMessage(TextId::RelayTooManySessions, kMaxSessions));
        session->m_pParent = nullptr;
        session->Close();
        return; // freed here: none of its handlers runs
    }
    m_sessions.push_back(std::move(session));
}

void ccSocket_Master_SMTPServer::OnChildClosed(ccSocket* child)
{
    const auto it = std::find_if(m_sessions.begin(), m_sessions.end(),
                                 [&](const std::unique_ptr<ccSMTP_Server_Socket>& s) { return s.get() == child; });
    if (it == m_sessions.end())
        return;
    std::unique_ptr<ccSMTP_Server_Socket> gone = std::move(*it);
    m_sessions.erase(it);
    kavrin::DeleteSocketWhenIdle(std::move(gone));
}

void ccSocket_Master_SMTPServer::CloseIdleSessions(std::int64_t nowMs)
{
    std::vector<ccSMTP_Server_Socket*> idle;
    for (const auto& session : m_sessions)
        if (nowMs - session->LastActivityMs() > kIdleLimitMs)
            idle.push_back(session.get());
    for (ccSMTP_Server_Socket* session : idle) {
        if (m_pLog)
            m_pLog->WriteLogLine(FormatResourceMessage(TextId::RelaySessionIdle, kIdleLimitMs / 60000));
        session->EndSession(); // takes it off the list
    }
}
