/*
 * Plays the server side of SMTP: a single step runs on each connection's own thread, reads a line,
 * picks a standard reply by its verb, lets the responder replace that reply, and sends it. A
 * conversation keeps its place in one local index into the shared transaction list, where -1 means
 * that no transaction is open. Commands, transactions and failures are shared by all connections
 * and the test, so they are touched under m_lock. That lock is let go before a responder runs or a
 * reply is sent, because either may take long or call back into this object.
 */
#include "tests/support/ScriptedSmtpServer.h"

#include <cctype>

namespace kavrin::test {

namespace {

std::string WithoutLineEnd(std::string line)
{
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    return line;
}

// Ends at a colon as well as at a blank: "mail FROM:<a@b>" gives "MAIL". A line that is empty or
// starts with a blank gives "", which Converse answers as an unknown command.
std::string VerbOf(const std::string& line)
{
    std::string verb;
    for (char c : line) {
        if (c == ' ' || c == ':' || c == '\t')
            break;
        verb += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return verb;
}

// "MAIL FROM:<a@b>" has its brackets at 10 and 14, so 14 - 10 - 1 = 3 characters are taken: "a@b".
// The null sender "<>" and a line without "<" both give ""; without ">" the rest of the line is
// taken.
std::string AddressOf(const std::string& line)
{
    const auto open = line.find('<');
    if (open == std::string::npos)
        return {};
    const auto close = line.find('>', open);
    return line.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
}

// Once Converse has returned, the connection is closed rather than read further: bytes drained
// then would belong to no command or transaction.
ScriptedLineServer::Options NoDrain()
{
    ScriptedLineServer::Options options;
    options.drainAfterScript = false;
    return options;
}

// An empty text, as in Reply::Drop(), counts as a refusal.
bool Positive(const std::string& reply)
{
    return !reply.empty() && reply[0] == '2';
}

} // namespace

ScriptedSmtpServer::ScriptedSmtpServer() : ScriptedSmtpServer(Replies{}) {}

ScriptedSmtpServer::ScriptedSmtpServer(Replies replies, Responder responder)
    : m_replies(std::move(replies)),
      m_responder(std::move(responder)),
      m_server(ScriptedLineServer::Script().Then([this](ScriptedLineServer::Session& s) { return Converse(s); }),
              NoDrain())
{
}

ScriptedSmtpServer::~ScriptedSmtpServer()
{
    // The conversation threads reach this object through the captured pointer, so their waits are
    // interrupted while every member still exists.
    m_server.Stop();
}

void ScriptedSmtpServer::SetResponder(Responder responder)
{
    std::lock_guard guard(m_lock);
    m_responder = std::move(responder);
}

std::vector<ScriptedSmtpServer::Transaction> ScriptedSmtpServer::Transactions() const
{
    std::lock_guard guard(m_lock);
    return m_transactions;
}

std::vector<ScriptedSmtpServer::Transaction> ScriptedSmtpServer::Delivered() const
{
    std::lock_guard guard(m_lock);
    std::vector<Transaction> delivered;
    for (const auto& t : m_transactions)
        if (t.Delivered())
            delivered.push_back(t);
    return delivered;
}

std::vector<ScriptedSmtpServer::Command> ScriptedSmtpServer::Commands() const
{
    std::lock_guard guard(m_lock);
    return m_commands;
}

std::vector<std::string> ScriptedSmtpServer::CommandLines(int connection) const
{
    std::lock_guard guard(m_lock);
    std::vector<std::string> lines;
    // The greeting is stored with an empty verb, so this test leaves it out, and with it any blank
    // line the client sent.
    for (const auto& c : m_commands)
        if (c.connection == connection && !c.verb.empty() && c.verb != ".")
            lines.push_back(c.line);
    return lines;
}

std::vector<std::string> ScriptedSmtpServer::Failures() const
{
    std::vector<std::string> all = m_server.Failures();
    std::lock_guard guard(m_lock);
    all.insert(all.end(), m_failures.begin(), m_failures.end());
    return all;
}

std::optional<ScriptedSmtpServer::Reply> ScriptedSmtpServer::Ask(const Command& command)
{
    // The command is stored before the responder is asked, so a responder that calls Commands()
    // finds its own command there. It runs as a copy outside the lock and may therefore call
    // SetResponder() or Transactions() without a deadlock. Connections can run it at the same
    // time, so state it shares needs its own guard.
    Responder responder;
    {
        std::lock_guard guard(m_lock);
        m_commands.push_back(command);
        responder = m_responder;
    }
    if (!responder)
        return std::nullopt;
    return responder(command);
}

int ScriptedSmtpServer::BeginTransaction(int connection)
{
    std::lock_guard guard(m_lock);
    m_transactions.emplace_back();
    m_transactions.back().connection = connection;
    // Callers keep an index, not a reference: the list only grows, so the index stays right, while
    // another connection's new transaction may move the elements.
    return static_cast<int>(m_transactions.size()) - 1;
}

void ScriptedSmtpServer::AddBytes(int transaction, const std::string& bytes)
{
    std::lock_guard guard(m_lock);
    m_transactions[static_cast<std::size_t>(transaction)].bytes += bytes;
}

void ScriptedSmtpServer::Fail(std::string why)
{
    std::lock_guard guard(m_lock);
    m_failures.push_back(std::move(why));
}

bool ScriptedSmtpServer::SendReply(ScriptedLineServer::Session& s, const Reply& reply)
{
    // Closing is left to the caller; false here means that the connection failed or the server
    // stops.
    if (reply.stallMs > 0 && !s.Stall(reply.stallMs))
        return false;
    if (!reply.text.empty() && !s.Send(reply.text))
        return false;
    if (reply.sent)
        reply.sent();
    if (reply.rest.empty())
        return true;
    return s.Stall(reply.restAfterMs) && s.Send(reply.rest);
}

bool ScriptedSmtpServer::Converse(ScriptedLineServer::Session& s)
{
    const int connection = s.Index();
    // An empty result means the conversation is over, by a failed send or by a reply that asked to
    // close, so callers return false without looking further.
    auto answer = [&](const Command& command, const std::string& standard) -> std::optional<Reply> {
        auto reply = Ask(command).value_or(Reply(standard));
        if (!SendReply(s, reply))
            return std::nullopt;
        if (reply.close) {
            s.Close();
            return std::nullopt;
        }
        return reply;
    };

    Command greeting;
    greeting.connection = connection;
    if (!answer(greeting, m_replies.greeting))
        return false;

    int tx = -1;
    for (;;) {
        auto raw = s.ReadLine(60000);
        if (!raw)
            return false;
        Command c;
        c.connection = connection;
        c.line = WithoutLineEnd(*raw);
        c.verb = VerbOf(c.line);
        const std::string context = "connection " + std::to_string(connection) + ": \"" + c.line + "\" ";

        if (c.verb == "MAIL") {
            // The open transaction survives a second MAIL with its sender and recipients. The
            // failure is kept even when a responder replaces the 503.
            if (tx >= 0) {
                Fail(context + "inside a transaction");
                AddBytes(tx, *raw);
                c.transaction = tx;
                if (!answer(c, "503 5.5.2 Sender already specified\r\n"))
                    return false;
                continue;
            }
            tx = BeginTransaction(connection);
            AddBytes(tx, *raw);
            c.transaction = tx;
            c.address = AddressOf(c.line);
            {
                std::lock_guard guard(m_lock);
                m_transactions[static_cast<std::size_t>(tx)].mailFrom = c.address;
            }
            auto reply = answer(c, m_replies.mail);
            if (!reply)
                return false;
            // A refused MAIL stays in the list with its bytes, but later commands no longer belong
            // to it.
            if (!Positive(reply->text))
                tx = -1;
            continue;
        }
        // Done before the verb is looked at, so the RSET, QUIT or EHLO that ends a transaction is
        // still among its bytes.
        if (tx >= 0)
            AddBytes(tx, *raw);
        c.transaction = tx;

        if (c.verb == "HELO" || c.verb == "EHLO") {
            tx = -1;
            if (!answer(c, m_replies.helo))
                return false;
        } else if (c.verb == "RCPT") {
            c.address = AddressOf(c.line);
            if (tx < 0) {
                Fail(context + "outside a transaction");
                if (!answer(c, "503 5.5.1 Need mail command\r\n"))
                    return false;
                continue;
            }
            auto reply = answer(c, m_replies.rcpt);
            if (!reply)
                return false;
            std::lock_guard guard(m_lock);
            auto& t = m_transactions[static_cast<std::size_t>(tx)];
            t.offered.push_back(c.address);
            if (Positive(reply->text))
                t.accepted.push_back(c.address);
        } else if (c.verb == "DATA") {
            bool recipients = false;
            if (tx >= 0) {
                std::lock_guard guard(m_lock);
                recipients = !m_transactions[static_cast<std::size_t>(tx)].accepted.empty();
            }
            if (!recipients) {
                Fail(context + "without an accepted recipient");
                if (!answer(c, tx < 0 ? "503 5.5.1 Need mail command\r\n" : "503 5.5.2 Need rcpt command\r\n"))
                    return false;
                continue;
            }
            auto reply = answer(c, m_replies.data);
            if (!reply)
                return false;
            if (reply->text.empty() || reply->text[0] != '3') {
                tx = -1;
                continue;
            }
            std::string data;
            for (;;) {
                auto line = s.ReadLine(60000);
                if (!line) {
                    std::lock_guard guard(m_lock);
                    m_transactions[static_cast<std::size_t>(tx)].data = std::move(data);
                    return false;
                }
                AddBytes(tx, *line);
                // Only this exact line ends the data; ".\n" is kept as text. Doubled leading dots
                // are kept as sent: "..a" stays "..a".
                if (*line == ".\r\n")
                    break;
                data += *line;
            }
            Command end;
            end.connection = connection;
            end.transaction = tx;
            end.verb = ".";
            end.line = data;
            {
                std::lock_guard guard(m_lock);
                m_transactions[static_cast<std::size_t>(tx)].data = std::move(data);
            }
            // Asked directly instead of through answer(), because endReply must be stored before
            // the reply goes out: a test may call Delivered() as soon as its client has the reply.
            const auto done = Ask(end).value_or(Reply(m_replies.endOfData));
            {
                std::lock_guard guard(m_lock);
                m_transactions[static_cast<std::size_t>(tx)].endReply = done.text + done.rest;
            }
            tx = -1;
            if (!SendReply(s, done))
                return false;
            if (done.close) {
                s.Close();
                return false;
            }
        } else if (c.verb == "RSET") {
            tx = -1;
            if (!answer(c, m_replies.rset))
                return false;
        } else if (c.verb == "QUIT") {
            (void)answer(c, m_replies.quit);
            // Closes whatever became of the reply, since QUIT ends the conversation either way.
            s.Close();
            return false;
        } else if (c.verb == "NOOP") {
            if (!answer(c, "250 2.0.0 OK\r\n"))
                return false;
        } else {
            if (!answer(c, m_replies.unknown))
                return false;
        }
    }
}

} // namespace kavrin::test
