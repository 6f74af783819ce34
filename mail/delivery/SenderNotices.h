// Notices written to the sender of a message and delivered straight to the
// mail exchanger of the sender's domain, past Exchange and the queue: the
// virus warning (template "avwarn.txt" plus the facts of the message) and
// the spam auto-reply (template "spamreply.txt", "%1" = the subject). The
// notice lives in a message file of its own only while it is sent; every
// address of the sender text gets its own connection. SMTP failures are
// logged; nothing else leaves these functions but non-SMTP exceptions.
// Nothing calls them yet: the virus pass and the spam pass will, with the
// MailContext of their step.
#pragma once

#include <functional>
#include <memory>
#include <string>

class cMessage;

namespace kavrin {
struct MailContext;
}

namespace kavrin::delivery {

// Where a notice goes: the exchanger of a domain ("" when none), and the
// port (25 but in tests).
struct NoticeRoute {
    std::function<std::string(const std::string& domain)> findExchanger;
    unsigned port = 25;
};

// The default route: the DNS lookup of the mail exchanger on port 25.
[[nodiscard]] NoticeRoute MailExchangerRoute(const MailContext& mail);

// The notices as written to their files.
[[nodiscard]] std::unique_ptr<cMessage> BuildVirusNotice(const MailContext& mail, const cMessage& message);
[[nodiscard]] std::unique_ptr<cMessage> BuildSpamNotice(const MailContext& mail, const cMessage& message);

void SendVirusWarningToSender(const MailContext& mail, const cMessage& message, const NoticeRoute& route);
void SendSpamAutoReply(const MailContext& mail, const cMessage& message, const NoticeRoute& route);

} // namespace kavrin::delivery
