// RoadExchange: Exchange as the road simulation plays it, a scripted SMTP
// server whose every reply is drawn from the seed and from what real
// servers answer: recipients accepted, unknown (in each server's words),
// refused by policy for the whole session, deferred by a 4yz about one
// mailbox (full, no storage, greylisted), a recipient limit that counts the
// accepted or all RCPTs, multi-line replies, content refused at the end of
// the data, a connection dropped or stalled at any command, a server that
// closes after each transaction. Once healed, only what is true for good
// stays: unknown addresses and the recipient limit.
//
// It remembers which transactions fell into the one window SMTP leaves
// open: the service killed after Exchange's 250 to the end of the data,
// before it could record that reply.
#pragma once

#include "tests/service/RoadClock.h"
#include "tests/service/RoadDraw.h"
#include "tests/support/ScriptedSmtpServer.h"

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kavrin::test::road {

struct ExchangeTraits {
    int server = 0;              // whose words: 0 postfix, 1 exim, 2 OpenSMTPD
    int limit = 0;               // recipients per transaction, 0 = none
    bool limitCountsAll = false; // the limit counts refused RCPTs too
    double policySession = 0;    // a session that refuses every address alike
    double mailboxDeferral = 0;  // a 4yz about one known mailbox
    double contentRefusal = 0;   // a 5yz at the end of the data
    double drop = 0;             // the connection closed instead of a reply
    double stall = 0;            // no reply until the client gives up
    double multiLine = 0;        // a multi-line reply
    double closeAfterData = 0;   // the server closes after a transaction
    int timeoutSeconds = 3;      // the service's wait for a reply
};

class RoadExchange {
public:
    RoadExchange(std::uint64_t seed, ExchangeTraits traits, std::set<std::string> unknown, RoadClock& clock);

    [[nodiscard]] unsigned Port() const { return m_smtp.Port(); }
    void Heal() { m_healed = true; }
    [[nodiscard]] const ScriptedSmtpServer& Smtp() const { return m_smtp; }
    // Transactions (indexes into Smtp().Transactions()) accepted just before
    // a kill: their recipients may get one more copy.
    [[nodiscard]] std::set<int> KillWindow() const;

private:
    std::optional<ScriptedSmtpServer::Reply> Answer(const ScriptedSmtpServer::Command& command);
    ScriptedSmtpServer::Reply AnswerRecipient(const ScriptedSmtpServer::Command& command, RoadDraw& draw);
    ScriptedSmtpServer::Reply AnswerEndOfData(const ScriptedSmtpServer::Command& command, RoadDraw& draw,
                                              Interrupt planned);

    struct Session {
        int commands = 0;
        bool policy = false;
        int offered = 0;  // RCPTs of the transaction
        int accepted = 0; // of which accepted
    };

    std::uint64_t m_seed;
    ExchangeTraits m_traits;
    std::set<std::string> m_unknown;
    RoadClock& m_clock;
    std::atomic<bool> m_healed{false};
    mutable std::mutex m_lock;
    std::map<int, Session> m_sessions;
    std::set<int> m_killWindow;
    // Last member: its threads call Answer.
    ScriptedSmtpServer m_smtp;
};

} // namespace kavrin::test::road
