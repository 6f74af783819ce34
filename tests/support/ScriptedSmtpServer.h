// ScriptedSmtpServer: an SMTP server on 127.0.0.1 for tests that answers
// every command with an exact reply text (by default the texts of an
// Exchange server; a responder may answer any command differently, with a
// multi-line reply or by dropping the connection) and records every byte:
// per connection, per transaction (from MAIL FROM to the reply to the end
// of the data, or to RSET/QUIT/close), and every command in order.
// It checks the client's sequence the way a strict server does: RCPT before
// MAIL, a second MAIL inside a transaction, DATA without an accepted
// recipient are answered with 503 and kept as failures for the test.
// Built on ScriptedLineServer: each connection runs on its own thread.
#pragma once

#include "tests/support/ScriptedLineServer.h"

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kavrin::test {

class ScriptedSmtpServer {
public:
    // One command as the server saw it.
    struct Command {
        int connection = 0;
        // Index of the transaction it belongs to in Transactions(), or -1.
        int transaction = -1;
        // Upper-cased first word: "HELO", "MAIL", "RCPT", "DATA", "RSET",
        // "QUIT", ...; "." for the end of the data; "" for the greeting.
        std::string verb;
        // The line without its line end (the data's text for ".").
        std::string line;
        // For MAIL and RCPT: the address between the angle brackets.
        std::string address;
    };

    // What the server answers: the text as sent (every line with its CR LF),
    // and whether it closes the connection afterwards. A slow or split
    // reply: `stallMs` passes before the text, `sent` is called once the
    // text is out (e.g. to stop the client right then), and `rest` follows
    // `restAfterMs` later (the last lines of a multi-line reply).
    struct Reply {
        Reply(std::string t) : text(std::move(t)) {} // NOLINT: implicit on purpose
        Reply(const char* t) : text(t) {}            // NOLINT
        static Reply Drop() { Reply r(""); r.close = true; return r; }
        std::string text;
        bool close = false;
        int stallMs = 0;
        std::function<void()> sent;
        std::string rest;
        int restAfterMs = 0;
    };

    // Returns a reply of its own, or nullopt for the default one.
    using Responder = std::function<std::optional<Reply>(const Command&)>;

    struct Replies {
        std::string greeting = "220 exchange.firma.test Microsoft ESMTP MAIL Service ready\r\n";
        std::string helo = "250 exchange.firma.test Hello [127.0.0.1]\r\n";
        std::string mail = "250 2.1.0 Sender OK\r\n";
        std::string rcpt = "250 2.1.5 Recipient OK\r\n";
        std::string data = "354 Start mail input; end with <CRLF>.<CRLF>\r\n";
        std::string endOfData = "250 2.6.0 Queued mail for delivery\r\n";
        std::string rset = "250 2.0.0 Resetting\r\n";
        std::string quit = "221 2.0.0 Service closing transmission channel\r\n";
        std::string unknown = "500 5.3.3 Unrecognized command\r\n";
    };

    struct Transaction {
        int connection = 0;
        std::string mailFrom;
        // Every address offered with RCPT TO, and those answered with 2xx.
        std::vector<std::string> offered;
        std::vector<std::string> accepted;
        // The data as the client sent it, without the end-of-data line.
        std::string data;
        // The reply given to the end of the data ("" when it never ended).
        std::string endReply;
        // Every byte the client sent in this transaction.
        std::string bytes;
        // The data ended and was answered with a 2xx reply.
        [[nodiscard]] bool Delivered() const { return !endReply.empty() && endReply[0] == '2'; }
    };

    ScriptedSmtpServer();
    explicit ScriptedSmtpServer(Replies replies, Responder responder = {});
    ~ScriptedSmtpServer();
    ScriptedSmtpServer(const ScriptedSmtpServer&) = delete;
    ScriptedSmtpServer& operator=(const ScriptedSmtpServer&) = delete;

    [[nodiscard]] unsigned Port() const { return m_server.Port(); }
    // May be changed at any time; the next command sees it.
    void SetResponder(Responder responder);

    [[nodiscard]] std::vector<Transaction> Transactions() const;
    // Only the transactions whose data was accepted.
    [[nodiscard]] std::vector<Transaction> Delivered() const;
    [[nodiscard]] std::vector<Command> Commands() const;
    // The command lines of one connection (line ends removed, data left out).
    [[nodiscard]] std::vector<std::string> CommandLines(int connection) const;
    [[nodiscard]] std::string Received() const { return m_server.Received(); }
    [[nodiscard]] std::string ReceivedOn(int connection) const { return m_server.ReceivedOn(connection); }
    // Protocol violations of the client and broken expectations.
    [[nodiscard]] std::vector<std::string> Failures() const;
    [[nodiscard]] int Connections() const { return m_server.Accepted(); }
    bool WaitForConversations(int connections, int timeoutMs = 10000)
    {
        return m_server.WaitForConversations(connections, timeoutMs);
    }
    void Stop() { m_server.Stop(); }

private:
    bool Converse(ScriptedLineServer::Session& session);
    // Sends a reply as it asks; false when the connection ended.
    static bool SendReply(ScriptedLineServer::Session& session, const Reply& reply);
    std::optional<Reply> Ask(const Command& command);
    int BeginTransaction(int connection);
    void AddBytes(int transaction, const std::string& bytes);
    void RecordCommand(const Command& command);
    void Fail(std::string why);

    Replies m_replies;
    mutable std::mutex m_lock;
    Responder m_responder;
    std::vector<Transaction> m_transactions;
    std::vector<Command> m_commands;
    std::vector<std::string> m_failures;
    // Last member: its threads use everything above.
    ScriptedLineServer m_server;
};

} // namespace kavrin::test
