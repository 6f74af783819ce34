// The administrator channel's listener: accepting, greeting, the history,
// and the sessions' output through the writing thread.
#include "service/admin/ccSocket_Master_Viewer.h"

#include "core/Dialog_with_Logfile_and_Trigger.h"
#include "core/FormatResourceMessage.h"
#include "net/admin/AdminProtocol.h"
#include "platform/LocalPeer.h"
#include "platform/pump/Clock.h"
#include "platform/pump/SocketCalls.h"
#include "service/admin/SessionAdmission.h"
#include "service/log/LogWriter.h"
#include "service/log/RecycledLines.h"

#include <algorithm>
#include <optional>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// Code of the message the writing thread posts when a reader lags too far; its param1 carries the
// reader id, and OnPostedMessage ignores any other code.
constexpr std::uint32_t kSessionFellBehind = 1;

} // namespace

// The callback captures the inbox and pump id by value instead of the listener, because it runs on
// the writing thread and must not touch m_sessions there; the message brings the work back to the
// service's thread.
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

// Members are destroyed in reverse order, m_output before m_sessions, so the sessions are detached
// and let go here while the output they point to still exists.
ccSocket_Master_Viewer::~ccSocket_Master_Viewer() { CloseSessions(); }

void ccSocket_Master_Viewer::OnAccept(int /*error*/)
{
    auto session = std::make_unique<ccSocket_Viewer>(m_cycles, m_store, m_logBudget);
    sockaddr_in peer{};
    if (!Accept(*session, &peer))
        return; // nothing is kept of a connection that could not be taken
    const std::string peerText = kavrin::sockcall::DottedText(peer.sin_addr);
    const std::int64_t now = kavrin::NowMs();
    // Comes before MakeRoom, which may count a connection: a minute that is over has to be summed
    // before Count adds to it.
    ReportTurnedAway();
    // Fills in the admission key and the trust flag that MakeRoom reads from the newcomer.
    AdmitAs(*session, peer, peerText);
    if (!MakeRoom(*session, now)) {
        session->Close();
        return;
    }
    // The output gets a descriptor of its own, so the session can close its socket while the
    // writing thread still holds a valid one, whose number cannot be reused under it.
    kavrin::UniqueFd output(::dup(session->m_hSocket));
    if (!output) {
        session->Close();
        return;
    }
    session->m_pLog = m_pLog;
    session->m_pParent = this;
    session->m_strPeer = peerText;
    session->m_openedMs = now;
    session->m_heardMs = now;

    std::string address;
    unsigned port = 0;
    (void)GetSockName(address, port);
    std::string prefix = kavrin::admin::Greeting(kavrin::admin::LocalHostName(), port);
    // Under the writer's lock: the history the session gets and the lines
    // that follow it are one snapshot.
    m_writer.WithBacklog([&](const std::deque<std::string>&) {
        for (const std::string& line : m_history)
            prefix += line;
        // The prefix goes in with the reader's registration, so a line published later follows the
        // greeting and history, and none is missed or sent twice.
        session->m_outputId = m_output.Attach(std::move(output), std::move(prefix));
    });
    // From here on SendToTransport queues replies behind the log lines; with a null pointer it
    // would write to the socket directly.
    session->m_pOutput = &m_output;
    m_sessions.push_back(std::move(session));
}

void ccSocket_Master_Viewer::AdmitAs(ccSocket_Viewer& session, const sockaddr_in& peer, const std::string& peerText)
{
    session.m_strPeer = peerText;
    session.m_strAdmissionKey = peerText;
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (::getsockname(session.m_hSocket, reinterpret_cast<sockaddr*>(&local), &length) != 0)
        return;
    const std::optional<uid_t> uid = kavrin::LocalPeerUid(local, peer);
    session.m_bTrusted = uid && kavrin::SharesProcessGroup(*uid);
    // Its share of places is its user's, not that of everyone else on the
    // same loopback address.
    if (session.m_bTrusted)
        session.m_strAdmissionKey += " uid " + std::to_string(*uid);
}

// Builds two lists in the same order, the facts for AdmitSession and the matching sessions, so the
// index it returns in admission.displaced picks the session to close.
bool ccSocket_Master_Viewer::MakeRoom(const ccSocket_Viewer& newcomer, std::int64_t nowMs)
{
    const std::string& key = newcomer.m_strAdmissionKey;
    const std::string& peer = newcomer.m_strPeer;
    std::vector<kavrin::SessionFacts> facts;
    std::vector<ccSocket_Viewer*> sessions;
    facts.reserve(m_sessions.size());
    sessions.reserve(m_sessions.size());
    for (const auto& s : m_sessions) {
        facts.push_back({s->m_strAdmissionKey, s->m_openedMs, s->m_heardMs, s->m_bTrusted});
        sessions.push_back(s.get());
    }
    const kavrin::Admission admission = kavrin::AdmitSession(
        facts, key, nowMs, {kMaxSessions, kMaxSessionsPerAddress, kQuietMs}, newcomer.m_bTrusted);
    switch (admission.kind) {
    case kavrin::Admission::Kind::Admit:
        return true;
    case kavrin::Admission::Kind::Displace: {
        ccSocket_Viewer* const displaced = sessions[admission.displaced];
        // The line is made before End, which reaches OnChildClosed and may free the displaced
        // session along with its m_strPeer.
        CountTurnedAway(peer, FormatResourceMessage(TextId::AdminSessionDisplaced, displaced->m_strPeer, peer), nowMs);
        displaced->End({}); // counted above, not logged on its own
        return true;
    }
    case kavrin::Admission::Kind::Refuse:
        break;
    }
    // The reason depends on which limit was met: with 16 sessions under the key it names the peer
    // and the limit of 16, with 3 it names the channel's limit of 255.
    CountTurnedAway(peer,
                    SessionsFrom(key) >= kMaxSessionsPerAddress
                        ? FormatResourceMessage(TextId::AdminTooManyFromPeer, kMaxSessionsPerAddress, peer)
                        : FormatResourceMessage(TextId::AdminTooManySessions, kMaxSessions),
                    nowMs);
    return false;
}

void ccSocket_Master_Viewer::CountTurnedAway(const std::string& peer, const std::string& why, std::int64_t nowMs)
{
    // Count stands first in the condition so that the connection is counted even without a log.
    if (m_turnedAway.Count(peer, nowMs) && m_pLog)
        m_pLog->WriteLogLine(why);
}

void ccSocket_Master_Viewer::ReportTurnedAway()
{
    const std::string sum = m_turnedAway.TakeSum(kavrin::NowMs());
    if (!sum.empty() && m_pLog)
        m_pLog->WriteLogLine(sum);
}

std::size_t ccSocket_Master_Viewer::SessionsFrom(const std::string& key) const
{
    return static_cast<std::size_t>(std::count_if(m_sessions.begin(), m_sessions.end(),
                                                  [&](const auto& s) { return s->m_strAdmissionKey == key; }));
}

void ccSocket_Master_Viewer::OnClose(int /*error*/) {}

void ccSocket_Master_Viewer::OnChildClosed(ccSocket* child)
{
    const auto it = std::find_if(m_sessions.begin(), m_sessions.end(),
                                 [&](const std::unique_ptr<ccSocket_Viewer>& s) { return s.get() == child; });
    if (it == m_sessions.end())
        return;
    // Taken out of the list before the erase, which would otherwise destroy the session while its
    // output id is still needed and a handler may be running.
    std::unique_ptr<ccSocket_Viewer> gone = std::move(*it);
    m_sessions.erase(it);
    m_output.Detach(gone->m_outputId);
    // A session whose own handler still runs is freed when that handler
    // returns.
    kavrin::DeleteSocketWhenIdle(std::move(gone));
}

// Runs under the writer's lock, the one OnAccept holds through WithBacklog, so the history cannot
// change between copying it and attaching the new reader.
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
    // The session may have gone between the post and this call; the line is then logged here with
    // the unknown-peer text, since no session is left to end.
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
    // Emptying the member first means that an OnChildClosed arriving during the loop finds no
    // entry and returns, so the list being walked is not changed.
    sessions.swap(m_sessions);
    for (auto& session : sessions) {
        m_output.Detach(session->m_outputId);
        session->Close();
        kavrin::DeleteSocketWhenIdle(std::move(session));
    }
    m_history.clear();
}
