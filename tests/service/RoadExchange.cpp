// The scripted Exchange of the road simulation: its reply tables and the
// draw of one reply per command.
#include "tests/service/RoadExchange.h"

#include <algorithm>

namespace kavrin::test::road {

namespace {

using Reply = ScriptedSmtpServer::Reply;

// Only A to Z change and other bytes pass through untouched, whatever the locale. AnswerRecipient
// looks addresses up in m_unknown in this form, so that set must hold lower-case addresses.
std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return text;
}

// Each table row: postfix 3.7, exim4 4.96, OpenSMTPD 6.8 ("%" = the address).
std::string Fill(std::string text, const std::string& address)
{
    // Only the first "%" is replaced. A row without one, such as "550 Unrouteable address", comes
    // out as it stands, with just the line end added.
    if (const auto at = text.find('%'); at != std::string::npos)
        text.replace(at, 1, address);
    return text + "\r\n";
}

// Indexed by ExchangeTraits::server, as are the policy and limit tables below: the three must keep
// the same row order, and a server outside 0 to 2 would read past their ends.
const std::string kUnknownWords[] = {
    "550 5.1.1 <%>: Recipient address rejected: User unknown in local recipient table",
    "550 Unrouteable address",
    "550 Invalid recipient: <%>",
};
// A refusal of the client, not of the address: every address alike.
const std::string kPolicyWords[] = {
    "554 5.7.1 <unknown[127.0.0.1]>: Client host rejected: Access denied",
    "550 Administrative prohibition",
    "550 Invalid recipient: <%>",
};
// All three are 4yz, so the recipients beyond the limit are put off, not refused for good.
const std::string kLimitWords[] = {
    "452 4.5.3 Error: too many recipients",
    "452 too many recipients",
    "451 4.5.3 Too many recipients",
};
// About one mailbox, for now: full, no storage, greylisted.
const std::vector<std::string> kMailboxDeferral = {
    "452 4.2.2 <%>: Recipient address rejected: Mailbox full",
    "452 4.2.2 Mailbox full",
    "452 4.3.1 Insufficient system storage",
    "450 4.2.0 <%>: Recipient address rejected: Greylisted, see http://postgrey.schweikert.ch/help/firma.test.html",
    "451 Greylisted, please try again later",
    "451 4.7.1 Greylisted, please try again later",
};
// Drawn at random instead of by server. No row has a "%", which is why the caller can pass an
// empty address.
const std::vector<std::string> kContentRefusal = {
    "550 5.7.1 message content rejected",
    "550 Administrative prohibition",
};

} // namespace

// The server gets no fixed replies; it asks Answer for each command through the callback. The
// callback holds `this`, so the object must stay where it was built.
RoadExchange::RoadExchange(std::uint64_t seed, ExchangeTraits traits, std::set<std::string> unknown, RoadClock& clock)
    : m_seed(seed),
      m_traits(traits),
      m_unknown(std::move(unknown)),
      m_clock(clock),
      m_smtp(ScriptedSmtpServer::Replies{}, [this](const ScriptedSmtpServer::Command& c) { return Answer(c); })
{
}

// Returns a copy under the lock, because the `sent` callback of a reply may be adding to the set
// meanwhile.
std::set<int> RoadExchange::KillWindow() const
{
    std::lock_guard guard(m_lock);
    return m_killWindow;
}

// Counts the command, applies a planned interruption, then draws faults before it looks at what
// the command asks. Each draw is keyed by connection and command index, so a reply depends on its
// place in the dialogue and not on timing.
std::optional<Reply> RoadExchange::Answer(const ScriptedSmtpServer::Command& command)
{
    int index = 0;
    {
        // Held for the bookkeeping only: AnswerRecipient locks m_lock again, and a std::mutex must
        // not be locked twice by one thread.
        std::lock_guard guard(m_lock);
        Session& session = m_sessions[command.connection];
        // The greeting takes index 0, the first command of the client index 1.
        index = session.commands++;
        // An empty verb is the greeting, so the policy is drawn once per connection, with a key of
        // its own that leaves the draws for the commands alone.
        if (command.verb.empty())
            session.policy = !m_healed
                             && RoadDraw(m_seed, {'P', static_cast<std::uint64_t>(command.connection)})
                                    .Chance(m_traits.policySession);
        // A new transaction starts the recipient count afresh; the command index and the policy
        // belong to the connection and stay.
        if (command.verb == "MAIL")
            session.offered = session.accepted = 0;
    }
    // The greeting is no command of the service.
    const Interrupt planned = command.verb.empty() ? Interrupt::None : m_clock.Count();
    const std::string where = "Exchange: " + (command.verb == "." ? std::string("end of data") : command.line);
    RoadDraw draw(m_seed, {'X', static_cast<std::uint64_t>(command.connection), static_cast<std::uint64_t>(index)});
    if (command.verb == ".")
        return AnswerEndOfData(command, draw, planned); // a kill there waits for the reply
    // Comes before the faults, so the signal goes out while the service still waits for this
    // reply, even if that turns out to be a drop.
    m_clock.Apply(planned, where);

    if (!m_healed) {
        if (draw.Chance(m_traits.drop))
            return Reply::Drop();
        // The stall outlasts the service's own wait by one second: with timeoutSeconds 3 it is
        // 4000 ms, so the service gives up first.
        if (draw.Chance(m_traits.stall)) {
            Reply stalled = Reply::Drop();
            stalled.stallMs = (m_traits.timeoutSeconds + 1) * 1000;
            return stalled;
        }
    }
    // Drawn for each command that gets this far, used or not, and after healing too, since a
    // multi-line reply is correct SMTP and no fault.
    const bool multi = draw.Chance(m_traits.multiLine);
    if (command.verb.empty() && multi)
        return Reply("220-exchange.firma.test Microsoft ESMTP MAIL Service ready\r\n220 at your service\r\n");
    if ((command.verb == "EHLO" || command.verb == "HELO") && multi)
        return Reply("250-exchange.firma.test Hello [127.0.0.1]\r\n250-SIZE 36700160\r\n250 8BITMIME\r\n");
    if (command.verb == "RCPT")
        return AnswerRecipient(command, draw);
    // Nothing special to say: the reply is left to the scripted server.
    return std::nullopt;
}

// The first check that applies decides: policy, limit, unknown address, deferral. An unknown
// address beyond the limit thus gets the limit's words.
Reply RoadExchange::AnswerRecipient(const ScriptedSmtpServer::Command& command, RoadDraw& draw)
{
    const std::string address = Lower(command.address);
    const auto server = static_cast<std::size_t>(m_traits.server);
    std::lock_guard guard(m_lock);
    Session& session = m_sessions[command.connection];
    // Read before this RCPT is added. With limit 2 and a first address that is unknown, the third
    // RCPT is refused if all count (2 offered), but passes if only accepted ones do (1 accepted).
    const int counted = m_traits.limitCountsAll ? session.offered : session.accepted;
    ++session.offered;
    if (session.policy)
        return Fill(kPolicyWords[server], address);
    if (m_traits.limit > 0 && counted >= m_traits.limit)
        return Fill(kLimitWords[server], address);
    if (m_unknown.count(address) > 0)
        return Fill(kUnknownWords[server], address);
    // Not remembered for the address: the next attempt is another command with another draw, so it
    // may well be accepted.
    if (!m_healed && draw.Chance(m_traits.mailboxDeferral))
        return Fill(draw.Pick(kMailboxDeferral), address);
    ++session.accepted;
    return Reply("250 2.1.5 Recipient OK\r\n");
}

// The paths that refuse or lose the mail apply the interruption at once; the accepting path ties
// it to the moment the 250 has been sent.
Reply RoadExchange::AnswerEndOfData(const ScriptedSmtpServer::Command& command, RoadDraw& draw, Interrupt planned)
{
    const std::string where = "Exchange: end of data";
    if (!m_healed) {
        // Exchange has not taken the mail here, so a kill does not count for the kill window and
        // the result of Apply is not needed.
        if (draw.Chance(m_traits.drop)) {
            m_clock.Apply(planned, where);
            return Reply::Drop();
        }
        if (draw.Chance(m_traits.stall)) {
            m_clock.Apply(planned, where);
            Reply stalled = Reply::Drop();
            stalled.stallMs = (m_traits.timeoutSeconds + 1) * 1000;
            return stalled;
        }
        if (draw.Chance(m_traits.contentRefusal)) {
            m_clock.Apply(planned, where);
            return Fill(draw.Pick(kContentRefusal), "");
        }
    }
    // A stop planned here falls between the lines of a multi-line reply.
    const bool multi = draw.Chance(m_traits.multiLine) || planned == Interrupt::Stop;
    Reply accepted(multi ? "250-2.6.0 <road@exchange.firma.test> Queued mail for delivery\r\n"
                         : "250 2.6.0 Queued mail for delivery\r\n");
    // The first part ends in a "250-" line, so the client has to wait for this one. A planned stop
    // forces this form, a planned kill does not.
    if (multi)
        accepted.rest = "250 2.0.0 OK\r\n";
    if (planned != Interrupt::None) {
        // A stop lands between the lines of a multi-line reply, which the
        // service must still read to its end. After a kill, Exchange has the
        // mail; whether the service read that is up to the race every SMTP
        // client has.
        const int transaction = command.transaction;
        // Runs after this function has returned, hence the copies of its locals. The transaction
        // enters the window only if Apply reports true and the interruption was a kill.
        accepted.sent = [this, planned, where, transaction] {
            if (m_clock.Apply(planned, where) && planned == Interrupt::Kill) {
                std::lock_guard guard(m_lock);
                m_killWindow.insert(transaction);
            }
        };
        accepted.restAfterMs = 300;
    }
    // The mail is accepted all the same; the service only finds the connection gone for its next
    // transaction.
    if (!m_healed && draw.Chance(m_traits.closeAfterData))
        accepted.close = true;
    return accepted;
}

} // namespace kavrin::test::road
