// The administrator channel's listener: accepting, greeting, the history,
// and the sessions' output through the writing thread.
#include "service/admin/ccSocket_Master_Viewer.h"

#include "core/Dialog_with_Logfile_and_Trigger.h"
#include "core/FormatResourceMessage.h"
#include "net/admin/AdminProtocol.h"
#include "platform/pump/SocketCalls.h"
#include "service/log/LogWriter.h"
#include "service/log/RecycledLines.h"

#include <algorithm>
#include <unistd.h>

namespace {

constexpr std::uint32_t kSessionFellBehind = 1;

} // namespace

ccSocket_Master_Viewer::ccSocket_Master_Viewer(kavrin::LogWriter& writer, kavrin::CycleTrigger& cycles,
                                               class_with_saveload_config& store)
    : m_writer(writer), m_cycles(cycles), m_store(store),
      m_output([inbox = Pump().Inbox(), id = PumpId()](kavrin::LogFanOutThread::ReaderId reader, bool behind) {
          // On the writing thread: the session is ended on the service's.
          if (!behind)
              return; // a peer that left: its close notification removes it
          kavrin::PostedMessage message;
          message.code = kSessionFellBehind;
          message.param1 = static_cast<std::int64_t>(reader);
          (void)inbox->Post(id, std::move(message));
      })
{
    m_output.Start();
}

ccSocket_Master_Viewer::~ccSocket_Master_Viewer() { CloseSessions(); }

void ccSocket_Master_Viewer::OnAccept(int /*error*/)
{
    auto session = std::make_unique<ccSocket_Viewer>(m_cycles, m_store, m_logBudget);
    sockaddr_in peer{};
    if (!Accept(*session, &peer))
        return; // nothing is kept of a connection that could not be taken
    const std::string peerText = kavrin::sockcall::DottedText(peer.sin_addr);
    if (m_sessions.size() >= kMaxSessions) {
        TurnAway(*session, "", FormatResourceMessage(TextId::AdminTooManySessions, kMaxSessions));
        return;
    }
    if (SessionsFrom(peerText) >= kMaxSessionsPerAddress) {
        TurnAway(*session, peerText,
                 FormatResourceMessage(TextId::AdminTooManyFromPeer, kMaxSessionsPerAddress, peerText));
        return;
    }
    kavrin::UniqueFd output(::dup(session->m_hSocket));
    if (!output) {
        session->Close();
        return;
    }
    session->m_pLog = m_pLog;
    session->m_pParent = this;
    session->m_strPeer = peerText;

    std::string address;
    unsigned port = 0;
    (void)GetSockName(address, port);
    std::string prefix = kavrin::admin::Greeting(kavrin::admin::LocalHostName(), port);
    // Under the writer's lock: the history the session gets and the lines
    // that follow it are one snapshot.
    m_writer.WithBacklog([&](const std::deque<std::string>&) {
        for (const std::string& line : m_history)
            prefix += line;
        session->m_outputId = m_output.Attach(std::move(output), std::move(prefix));
    });
    session->m_pOutput = &m_output;
    m_sessions.push_back(std::move(session));
    m_turningAway.erase("");
}

std::size_t ccSocket_Master_Viewer::SessionsFrom(const std::string& peer) const
{
    return static_cast<std::size_t>(std::count_if(m_sessions.begin(), m_sessions.end(),
                                                  [&](const auto& s) { return s->m_strPeer == peer; }));
}

void ccSocket_Master_Viewer::TurnAway(ccSocket& refused, const std::string& key, const std::string& why)
{
    refused.Close();
    if (m_turningAway.insert(key).second && m_pLog)
        m_pLog->WriteLogLine(why);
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
    m_turningAway.erase(gone->m_strPeer); // that address has room again
    m_output.Detach(gone->m_outputId);
    // A session whose own handler still runs is freed when that handler
    // returns.
    kavrin::DeleteSocketWhenIdle(std::move(gone));
}

void ccSocket_Master_Viewer::PublishLogLine(const std::string& line)
{
    m_output.Publish(kavrin::PushRecycledLine(m_history, kavrin::admin::kHistoryLines, line, "\r\n"));
}

void ccSocket_Master_Viewer::OnPostedMessage(const kavrin::PostedMessage& message)
{
    if (message.code != kSessionFellBehind)
        return;
    const auto reader = static_cast<kavrin::LogFanOutThread::ReaderId>(message.param1);
    const auto it = std::find_if(m_sessions.begin(), m_sessions.end(),
                                 [&](const std::unique_ptr<ccSocket_Viewer>& s) { return s->m_outputId == reader; });
    const std::string peer = it == m_sessions.end() ? FormatResourceMessage(TextId::UnknownPeer) : (*it)->m_strPeer;
    const std::string reason =
        FormatResourceMessage(TextId::AdminFellBehind, peer, kavrin::LogFanOutThread::kMaxLagBytes);
    if (it != m_sessions.end())
        (*it)->End(reason);
    else if (m_pLog)
        m_pLog->WriteLogLine(reason);
}

void ccSocket_Master_Viewer::CloseSessions()
{
    std::list<std::unique_ptr<ccSocket_Viewer>> sessions;
    sessions.swap(m_sessions);
    for (auto& session : sessions) {
        m_output.Detach(session->m_outputId);
        session->Close();
        kavrin::DeleteSocketWhenIdle(std::move(session));
    }
    m_history.clear();
}
