// RoadMailbox: the provider's mailbox as the road simulation plays it, a
// scripted POP3 or IMAP server over a list of mails that arrive between
// cycles. Per seed it drops or stalls the connection at any command, stalls
// in the middle of one mail until the peers heal or for good, refuses the
// DELE of one mail for good, and, as RFC 1939 allows, hands out the UIDL of
// a deleted mail again for a new one.
//
// A mail leaves the server only where the protocol says (POP3: the QUIT
// that ends a session; IMAP: EXPUNGE), and at that moment `holds` is asked
// whether the service has the mail (queued or delivered): every mail it
// does not hold is a loss, kept for the report.
#pragma once

#include "tests/service/RoadClock.h"
#include "tests/service/RoadDraw.h"
#include "tests/support/ScriptedLineServer.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kavrin::test::road {

struct MailboxTraits {
    bool imap = false;
    double drop = 0;      // the connection closed instead of a reply
    double stall = 0;     // no reply until the client gives up
    bool reuseUidls = false;
    int refusedDelete = -1; // a mail whose DELE is refused for good (its number)
    int stallsUntilHealed = -1; // a mail that stalls half way until the peers heal
    int stallsForGood = -1;     // a mail that stalls half way in every session
};

struct ServerMail {
    int number = 0;    // the simulation's own, from 1
    std::string tag;   // "road-N", its Subject
    std::string text;  // CR LF lines
    std::string uidl;  // POP3
    int uid = 0;       // IMAP
};

class RoadMailbox {
public:
    // Whether the service holds the mail with this tag (queued or delivered).
    using Holds = std::function<bool(const std::string& tag)>;

    RoadMailbox(std::uint64_t seed, MailboxTraits traits, RoadClock& clock, Holds holds);

    [[nodiscard]] unsigned Port() const { return m_server.Port(); }
    void Heal() { m_healed = true; }
    // A new mail arrives (its UIDL and UID given here).
    void Arrive(int number, const std::string& tag, const std::string& text);
    // The tags of the mails on the server now.
    [[nodiscard]] std::vector<std::string> Present() const;
    // Mails deleted that the service did not hold, and how: for the report.
    [[nodiscard]] std::vector<std::string> Losses() const;
    [[nodiscard]] std::vector<std::string> Failures() const { return m_server.Failures(); }

private:
    bool Converse(ScriptedLineServer::Session& session);
    bool ConversePop3(ScriptedLineServer::Session& session, std::vector<ServerMail> mails);
    bool ConverseImap(ScriptedLineServer::Session& session, std::vector<ServerMail> mails);
    // The client's next command line, counted (and the service interrupted
    // where planned); nullopt when the session ends there: the client went,
    // or the connection was dropped or stalled.
    std::optional<std::string> NextCommand(ScriptedLineServer::Session& session, int command);
    // The fault drawn for one command: false ends the session (dropped or stalled).
    bool Survives(ScriptedLineServer::Session& session, int command);
    // Sends half of the mail and waits for the client to give up.
    static bool StallIn(ScriptedLineServer::Session& session, const std::string& head);
    bool Stalls(const ServerMail& mail) const;
    // Takes the mails off the server; `how` names the command for the report.
    void Remove(const std::set<int>& numbers, const std::string& how);

    std::uint64_t m_seed;
    MailboxTraits m_traits;
    RoadClock& m_clock;
    Holds m_holds;
    std::atomic<bool> m_healed{false};
    mutable std::mutex m_lock;
    std::vector<ServerMail> m_mails;
    std::vector<std::string> m_freedUidls; // of deleted mails, for reuse
    int m_nextUid = 1;
    int m_nextUidl = 1;
    std::vector<std::string> m_losses;
    // Last member: its threads use everything above.
    ScriptedLineServer m_server;
};

} // namespace kavrin::test::road
