// ExchangeDelivery: one delivery step of a mail cycle. It hands the queued
// inbound mail to the Exchange server over plain SMTP: one connection walks
// the whole queue; another follows only when a reaction to a refusal
// deleted or moved a message (at most 10 a cycle). For each message it
// works out the recipients, leaves out those who have it already, runs its
// transactions, classifies refusals by their reply texts, applies the
// configured reaction, and records what was delivered.
// Promises: what Exchange accepted (per recipient) is on record in the
// queue file, synced, as soon as its 250 to the end of the data is read and
// before the next command, so no later transaction, connection or start
// offers the mail to those recipients again, whether it has a Message-ID or
// not; a message whose last recipient has it, or that was dropped or moved
// aside, leaves the queue with its file at once. A refusal at RCPT counts
// as the recipient's only once Exchange accepted another address of the
// mail in the same session; refused alike, the mail waits as it came. A
// warning of its own that Exchange refuses is dropped, never warned about.
// After a failed connection the messages in transfer go to the end of the
// queue. Mail is never deleted without being delivered, refused for good,
// or copied aside.
// It works on the mail state's queue, sent-message list, IP cache and local
// addresses, reads the configuration and logs through the context it is
// given, on the service thread; every socket wait pumps.
#pragma once

#include "mail/MailContext.h"
#include "mail/delivery/WarningMails.h"

#include <list>
#include <memory>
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

    // One recipient of a message's turn: as the message names it (the form
    // its settled list keeps) and as it is offered to Exchange (after the
    // domain exchange, a reroute of an unknown address, lower case).
    struct Recipient {
        std::string selected;
        std::string offered;
    };

    // What the RCPT commands of one transaction came to, by offered address.
    struct RecipientOffer {
        std::vector<std::string> accepted;
        // Refused as unknown, each with the reply as received.
        std::vector<std::pair<std::string, std::string>> refused;
        // Beyond the server's recipient limit: offered in a following
        // transaction, as they were offered in this one.
        std::vector<std::string> deferred;
        // Refused for now (a full mailbox, greylisting): a later attempt.
        std::vector<std::string> waiting;
        // The last reply that named the recipient limit.
        std::string limitReply;
        // Some address got an answer other than the limit, so a following
        // transaction gets further than this one.
        bool progressed = false;

        [[nodiscard]] bool Offered(const std::string& address) const;
        [[nodiscard]] bool Refused(const std::string& address) const;
    };

    // One message's turn over its transactions in this connection. A refusal
    // as unknown counts as the recipient's only once Exchange accepted
    // another address of the mail in this session: until then it may be the
    // server refusing everyone alike, in the words of an unknown address.
    struct Turn {
        bool accepted = false;
        // Some recipient was refused for now: the mail is not finished.
        bool waiting = false;
        // Refused as unknown so far, not yet counted.
        std::vector<Recipient> refused;
        // The first of those refusals, as received.
        std::string refusal;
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
    [[nodiscard]] bool SendRecipients(cMessage& message, std::vector<Recipient>& recipients, bool first,
                                      RecipientOffer& offer, std::string& reply);
    // A transaction in which no recipient was accepted; true when the mail
    // goes to the redirect target in it (its addresses accepted there, as
    // offered, in `redirectedTo`).
    [[nodiscard]] bool EndWithoutAcceptedRecipient(cMessage& message, const std::string& sender,
                                                   const RecipientOffer& offer, Turn& turn,
                                                   std::vector<std::string>& redirectedTo);
    // Ends the open transaction and records the turn's refused addresses as
    // refused for good: theirs alone, since Exchange took others of the mail.
    void SettleOwnRefusals(cMessage& message, Turn& turn);
    // Offers the redirect target in the open transaction: whether Exchange
    // accepts it (then the refusals were the recipients' own). A recipient
    // limit that the refused addresses used up gets the target a
    // transaction of its own (from `sender`). `offered` gets the target's
    // addresses as offered.
    [[nodiscard]] bool OfferRedirectTarget(const cMessage& message, const std::string& sender,
                                           const RecipientOffer& offer, std::vector<std::string>& offered);
    // Records, on disk before anything else, that the addresses `settled`
    // (as selected) have the mail or were refused for good; `handled` (as
    // offered) go to the sent list and the statistics. With `finished` the
    // message is done.
    void Settle(cMessage& message, const std::vector<std::string>& settled, const std::vector<std::string>& handled,
                bool finished);
    // DATA, the message, and the reply to its end (within Timeout).
    [[nodiscard]] bool SendData(cMessage& message, std::string& reply);
    // What the end-of-data reply makes of the message; true when it counts
    // as delivered and is to be recorded (a refusal that drops the mail sets
    // m_bDelete as well).
    [[nodiscard]] bool ClassifyEndOfData(cMessage& message, const std::string& reply);
    // A refusal of this mail alone: logged, the transaction reset, the
    // connection goes on. Any other reply throws `text`.
    void RefuseThisMail(const std::string& reply, const std::string& text, bool resetTransaction);
    void RemoveDuplicates(const cMessage& message, std::vector<std::string>& recipients) const;
    // Asks the directory; an address it could not look up counts as known
    // (and why is logged).
    [[nodiscard]] bool IsKnownInDirectory(const std::string& address) const;
    void Record(cMessage& message, const std::vector<std::string>& handled);
    // A message whose turn finished it (delivered to all, dropped, moved):
    // on record as done, its file removed, out of the queue.
    void Finish(Queue::iterator position);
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
    // Reaction 1, once Exchange accepted the redirect target beside the
    // refused recipients (`reply`: the first refusal). True for the
    // redirect: the mail then goes to the target in the open transaction.
    [[nodiscard]] bool ReactToNoAcceptedRecipient(cMessage& message, const std::string& reply);
    // Reaction 2. `reasonLine`: the BADMAIL warning's line that says why;
    // `reply`: the refusal.
    void ReactToRefusal(cMessage& message, Stage stage, const std::string& reasonLine, const std::string& reply);
    void Retry();
    void Delete(cMessage& message, Stage stage);
    void MoveToBadmail(cMessage& message, Stage stage, const std::string& reasonLine);
    // The message's reroute address, or the postmaster.
    [[nodiscard]] const std::string& RedirectTarget(const cMessage& message) const;
    // A warning of the delivery's own that Exchange refused: logged and
    // dropped, never warned about. False for any other message.
    bool DropRefusedWarning(cMessage& message, const std::string& reply);
    // Size refusal: true when the copy is in "toolarge".
    [[nodiscard]] bool MoveToTooLarge(cMessage& message);
    // Writes the mail into folder as ".eml", as it was fetched (not in the
    // stored form of its file), whole and on disk; "" or why it failed.
    [[nodiscard]] std::string CopyAside(const cMessage& message, const std::string& folder) const;
    // Queues a warning of the delivery's own.
    void AppendWarning(std::unique_ptr<cMessage> warning);

    void Log(const std::string& text) const;

    const MailContext m_mail;
    std::unique_ptr<ccSocket> m_socket;
    bool m_repeat = true;
    int m_connections = 0;
    // The envelope command being sent: its buffer serves every command.
    std::string m_envelopeLine;
    // The turn just taken finished its message (and recorded that).
    bool m_finishRecorded = false;
};

} // namespace kavrin::delivery
