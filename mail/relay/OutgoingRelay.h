// OutgoingRelay: the relay client, one connection of it (SendOutgoingMail).
// It forwards the queued outgoing messages (kind 1) to the provider's SMTP
// server Out_SMTP_Server, greeting with HELO, or with EHLO and AUTH PLAIN
// when the server needs authentication, and walks the queue: the
// distribution rules (once per message, never on a copy a rule made), then
// one transaction per message. A refusal of MAIL, RCPT, DATA or, for good
// (5xx), of the data counts an attempt and ends the connection; the message
// then goes to the end of the queue. After the connection, failed or not,
// the sent messages leave the queue with their files, a message refused
// three times becomes a bounce to the postmaster (inbound mail for
// Exchange), and the queue is saved.
// It works on the queue in memory, which the caller has loaded, on the
// service thread; every socket wait pumps. Nothing escapes Run: every
// failure is logged.
#pragma once

#include "mail/MailContext.h"
#include "mail/state/MailState.h"

#include <memory>
#include <string>

class Kavrin_Configuration;
class cMessage;
class ccSocket;

namespace kavrin::relay {

// Seconds each reply may take (the reply to the data gets more, by size).
inline constexpr int kReplyTimeoutSeconds = 180;
// The mark of a message the rules have been applied to (kept with the
// queue, and copied with the message, so a rule's copy has it too).
inline constexpr const char* kRulesAppliedMark = "relay-rules-applied";

// Whether the configuration lets a relay connection run now: relaying is
// on, and it does not wait for the mail cycle (afterFetch: the cycle asks).
[[nodiscard]] bool IsRelayDue(const Kavrin_Configuration& config, bool afterFetch);
// Whether the queue holds outgoing mail.
[[nodiscard]] bool HasOutgoingMail(const MailState::Queue& queue);
// AUTH PLAIN's initial response for user and password: one Base64 text
// without line breaks, however long the credentials are.
[[nodiscard]] std::string PlainCredential(const std::string& user, const std::string& password);

class OutgoingRelay {
public:
    explicit OutgoingRelay(const MailContext& mail);
    ~OutgoingRelay();
    OutgoingRelay(const OutgoingRelay&) = delete;
    OutgoingRelay& operator=(const OutgoingRelay&) = delete;

    // The connection and what follows it.
    void Run();

private:
    void Open();
    void Greet();
    void WalkQueue();
    void ApplyRulesOnce(cMessage& message);
    void Send(cMessage& message);
    // Records the refusal on the message, counts an attempt and throws.
    [[noreturn]] void Refused(cMessage& message, int textId, const std::string& reply);
    std::string Command(const std::string& line);
    // After the connection: sent mail out, bounces, the queue saved.
    void Finish();

    const MailContext m_mail;
    std::unique_ptr<ccSocket> m_socket;
};

} // namespace kavrin::relay
