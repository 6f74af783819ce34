// ExchangeDelivery: one delivery step of a mail cycle. It hands the queued
// inbound mail to the Exchange server over plain SMTP: one connection walks
// the whole queue; another follows only when a reaction to a refusal
// deleted, moved or redirected a message (at most 10 a cycle). For each
// message it works out the recipients, drops copies already delivered,
// runs one transaction, classifies refusals by their reply texts, applies
// the configured reaction, and records what was delivered. At the end of
// every connection the finished and dropped messages leave the queue with
// their files; after a failed connection the messages in transfer go to
// the end of the queue. Mail is never deleted without being delivered,
// refused for good, or copied aside.
// It works on the mail state's queue, sent-message list, IP cache and local
// addresses, reads the configuration and logs through the context it is
// given, on the service thread; every socket wait pumps.
#pragma once

#include "mail/MailContext.h"
#include "mail/delivery/WarningMails.h"

#include <list>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class cMessage;
class ccSocket;

namespace kavrin::delivery {

class ExchangeDelivery {
public:
    explicit ExchangeDelivery(const MailContext& mail);
    ~ExchangeDelivery();
    ExchangeDelivery(const ExchangeDelivery&) = delete;
    ExchangeDelivery& operator=(const ExchangeDelivery&) = delete;

    // The whole step: nothing at all for an empty queue.
    void Run();

    // Connections opened by Run.
    [[nodiscard]] int Connections() const { return m_connections; }

private:
    using Queue = std::list<std::unique_ptr<cMessage>>;

    // What the RCPT commands of one transaction came to.
    struct RecipientOffer {
        // Accepted or refused as unknown: recorded once the mail went.
        std::vector<std::string> handled;
        // Beyond the server's recipient limit: offered in a following
        // transaction, as they were offered in this one.
        std::vector<std::string> deferred;
        // Refused as unknown, each with the reply (as it is logged).
        std::vector<std::pair<std::string, std::string>> refused;
        bool accepted = false;
        // The last reply that named the recipient limit.
        std::string limitReply;

        [[nodiscard]] bool Offered(const std::string& address) const;
    };

    // --- the connection (ExchangeConnection.cpp) ---------------------------
    void RunConnection();
    void OpenConnection();
    // `created` (when given) tells whether the socket could be bound.
    std::unique_ptr<ccSocket> NewSocket(const std::string& localAddress, int timeoutSeconds,
                                        bool* created = nullptr) const;
    // Connects m_socket; a connect that throws says why, with host and port.
    void Connect(const std::string& address);
    void TryOtherLocalAddresses(const std::string& address);
    void WalkQueue();
    void RemoveFinished();

    // --- one message's turn (DeliverMessage.cpp), in its order -----------
    // Each step after BeginTurn returns false when the message's turn ends
    // there (refused, moved, deleted, or waiting for a later connection).
    void DeliverMessage(Queue::iterator position);
    // A message whose file vanished is replaced by the consistency warning;
    // the message is marked in transfer.
    cMessage& BeginTurn(Queue::iterator position);
    // The accepted addresses the message names (or its forward target).
    std::vector<std::string> SelectRecipients(const cMessage& message) const;
    // The envelope sender (the reaction to a mail that names none).
    [[nodiscard]] bool TakeSender(cMessage& message, std::string& sender);
    // The postmaster for a mail with no recipient; duplicates dropped.
    [[nodiscard]] bool TakeRecipients(cMessage& message, std::vector<std::string>& recipients);
    // MAIL FROM, with the fallback sender when the own one is refused.
    [[nodiscard]] bool SendSender(cMessage& message, const std::string& sender, std::string& reply);
    // The RCPT loop; in the first transaction of a message with the domain
    // exchange and the reroute of unknown recipients, in a following one
    // with the addresses as the first one left them.
    [[nodiscard]] bool SendRecipients(cMessage& message, std::vector<std::string> recipients, bool first,
                                      RecipientOffer& offer, std::string& reply);
    // A transaction in which no recipient was accepted.
    void EndWithoutAcceptedRecipient(cMessage& message, const RecipientOffer& offer, bool first);
    // DATA, the message, and the reply to its end (within Timeout).
    [[nodiscard]] bool SendData(cMessage& message, std::string& reply);
    // What the end-of-data reply makes of the message; true when it counts
    // as delivered and is to be recorded.
    [[nodiscard]] bool ClassifyEndOfData(cMessage& message, const std::string& reply);
    // A refusal of this mail alone: logged, the transaction reset, the
    // connection goes on. Any other reply throws `text`.
    void RefuseThisMail(const std::string& reply, const std::string& text, bool resetTransaction);
    void RemoveDuplicates(const cMessage& message, std::vector<std::string>& recipients) const;
    // Asks the directory; an address it could not look up counts as known
    // (and why is logged).
    [[nodiscard]] bool IsKnownInDirectory(const std::string& address) const;
    void Record(cMessage& message, const std::vector<std::string>& handled);
    std::string Command(const std::string& line);
    // Sends an envelope command for one address ("MAIL FROM: <a@b>" CR LF)
    // and gives the reply.
    std::string EnvelopeCommand(std::string_view verb, std::string_view address);

    // --- reactions to refusals (RefusalReactions.cpp) ---------------------
    // Where in the transaction a reaction applies.
    enum class Stage { BeforeData, AtEndOfData };
    void ReplaceByConsistencyWarning(Queue::iterator position);
    // Reaction 3; false when the message's turn ends (deleted or moved).
    bool ReactToMissingSender(cMessage& message, std::vector<std::string>& senders);
    // `refused`: the addresses refused as unknown, with the replies.
    void ReactToNoAcceptedRecipient(cMessage& message,
                                    const std::vector<std::pair<std::string, std::string>>& refused);
    // `reasonLine`: the BADMAIL warning's line that says why.
    void ReactToRefusal(cMessage& message, Stage stage, const std::string& reasonLine);
    void Retry();
    void Delete(cMessage& message, Stage stage);
    void MoveToBadmail(cMessage& message, Stage stage, const std::string& reasonLine);
    // The message's reroute address, or the postmaster.
    [[nodiscard]] const std::string& RedirectTarget(const cMessage& message) const;
    // Whether Exchange just refused the redirect target itself; then the
    // mail waits instead of being redirected to it (again), and the log
    // says so once a cycle.
    [[nodiscard]] bool RedirectTargetRefused(const cMessage& message,
                                             const std::vector<std::pair<std::string, std::string>>& refused);
    void Redirect(cMessage& message);
    // Size refusal: true when the copy is in "toolarge".
    [[nodiscard]] bool MoveToTooLarge(cMessage& message);
    // Writes the mail into folder as ".eml", as it was fetched (not in the
    // stored form of its file), whole and on disk; "" or why it failed.
    [[nodiscard]] std::string CopyAside(const cMessage& message, const std::string& folder) const;
    void Append(std::unique_ptr<cMessage> message);

    void Log(const std::string& text) const;

    const MailContext m_mail;
    std::unique_ptr<ccSocket> m_socket;
    bool m_repeat = true;
    int m_connections = 0;
    // The envelope command being sent: its buffer serves every command.
    std::string m_envelopeLine;
    // Redirect targets whose refusal was logged in this cycle.
    std::set<std::string> m_refusedTargets;
};

} // namespace kavrin::delivery
