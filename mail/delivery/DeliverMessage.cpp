// One message's turn in a connection, step by step (DeliverMessage lists
// them): the recipients the message names, its sender, the recipients
// completed (postmaster, those who have it already, duplicates), then per
// transaction MAIL FROM, the RCPT loop (with the redirect target asked when
// every address was refused), the data, the classification of the
// end-of-data reply, and the record of what Exchange accepted. A step that
// ends the message's turn returns false; a failure that ends the whole
// connection is thrown as ccException.
#include "mail/delivery/ExchangeDelivery.h"

#include "core/FormatResourceMessage.h"
#include "core/address/AddressScan.h"
#include "core/ccException.h"
#include "core/config/Kavrin_Configuration.h"
#include "core/text/AsciiCase.h"
#include "mail/delivery/DeliveryConstants.h"
#include "mail/delivery/RecipientSelection.h"
#include "mail/delivery/ReplyClassification.h"
#include "mail/delivery/SmtpReply.h"
#include "mail/delivery/SocketTuning.h"
#include "mail/ldap/DirectoryLookup.h"
#include "mail/message/cMessage.h"
#include "mail/state/MailState.h"
#include "net/NetworkWaits.h"
#include "net/ccSocket.h"

#include <algorithm>
#include <ctime>

namespace kavrin::delivery {

namespace {

bool Contains(const std::vector<std::string>& list, const std::string& value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

// Puts the socket's reply time-out back however the wait ends.
class TimeoutScope {
public:
    TimeoutScope(ccSocket& socket, int seconds) : m_socket(socket), m_saved(socket.m_nTimeout)
    {
        m_socket.m_nTimeout = seconds;
    }
    ~TimeoutScope() { m_socket.m_nTimeout = m_saved; }
    TimeoutScope(const TimeoutScope&) = delete;
    TimeoutScope& operator=(const TimeoutScope&) = delete;

private:
    ccSocket& m_socket;
    int m_saved;
};

} // namespace

std::string ExchangeDelivery::Command(const std::string& line)
{
    (void)m_socket->TransmitLine(line);
    return ReadSmtpReply(*m_socket);
}

std::string ExchangeDelivery::EnvelopeCommand(std::string_view verb, std::string_view address)
{
    m_envelopeLine.assign(verb).append(address).append(">\r\n");
    return Command(m_envelopeLine);
}

std::vector<std::string> ExchangeDelivery::SelectRecipients(const cMessage& message) const
{
    std::vector<std::string> recipients;
    if (message.m_bDistribute) {
        const auto log = [this](const std::string& text) { Log(text); };
        for (const auto& address : ExtractAddresses(message.m_strRecipients)) {
            const std::string filtered = FilterRecipient(address, m_mail.config, log);
            std::string accepted = AcceptedAddress(filtered, m_mail.config.Domains);
            if (!accepted.empty())
                recipients.push_back(std::move(accepted));
        }
    } else {
        recipients = ExtractAddresses(message.m_strForwardTo);
    }
    DropRepeatedAddresses(recipients);
    return recipients;
}

bool ExchangeDelivery::IsKnownInDirectory(const std::string& address) const
{
    const DirectoryAnswer answer = ::LookUpAddressInDirectory(address);
    if (!answer.failure.empty())
        Log(FormatResourceMessage(TextId::DirectoryLookupFailed, address, answer.failure));
    return answer.known;
}

void ExchangeDelivery::RemoveDuplicates(const cMessage& message, std::vector<std::string>& recipients) const
{
    // The sent-message list holds the addresses as Exchange got them, after
    // the domain exchange; a copy is still addressed to the old domain.
    const auto& pairs = m_mail.config.Exchanged_Domains;
    const auto delivered = [&](const std::string& address) {
        return IsDuplicate(m_mail.state.m_sentList, message.m_strMessageId, address)
               || (!pairs.empty()
                   && IsDuplicate(m_mail.state.m_sentList, message.m_strMessageId, ReplaceDomains(address, pairs)));
    };
    // Kept where they are, in front of `kept`: no second list.
    auto kept = recipients.begin();
    for (auto& address : recipients) {
        if (delivered(address)) {
            Log(FormatResourceMessage(TextId::DuplicateMessageIdDiscarded, message.m_strMessageId, address));
            continue;
        }
        if (&*kept != &address)
            *kept = std::move(address);
        ++kept;
    }
    recipients.erase(kept, recipients.end());
}

bool ExchangeDelivery::RecipientOffer::Refused(const std::string& address) const
{
    return std::any_of(refused.begin(), refused.end(), [&](const auto& r) { return r.first == address; });
}

bool ExchangeDelivery::RecipientOffer::Offered(const std::string& address) const
{
    return Contains(accepted, address) || Contains(deferred, address) || Contains(waiting, address)
           || Refused(address);
}

void ExchangeDelivery::DeliverMessage(Queue::iterator position)
{
    cMessage& message = BeginTurn(position);
    std::vector<std::string> selected = SelectRecipients(message);
    std::string sender;
    if (!TakeSender(message, sender) || !TakeRecipients(message, selected))
        return;
    std::vector<Recipient> recipients;
    recipients.reserve(selected.size());
    for (auto& address : selected)
        recipients.push_back(Recipient{address, address});
    // A server with a recipient limit takes the mail for those it accepted;
    // the others get it in the following transactions of this connection.
    // Every transaction Exchange accepts is on record before the next
    // command: a later one, a later connection or a restart offers the mail
    // only to those who do not have it yet.
    Turn turn;
    for (bool first = true;; first = false) {
        std::string reply;
        if (!SendSender(message, sender, reply))
            return;
        RecipientOffer offer;
        if (!SendRecipients(message, recipients, first, offer, reply))
            return;
        for (const auto& [address, refusal] : offer.refused)
            for (const auto& r : recipients)
                if (r.offered == address) {
                    turn.refused.push_back(r);
                    if (turn.refusal.empty())
                        turn.refusal = refusal;
                }
        turn.waiting = turn.waiting || !offer.waiting.empty();
        // The redirect target's addresses when the mail goes to it instead.
        std::vector<std::string> redirectedTo;
        if (!offer.accepted.empty()) {
            turn.accepted = true;
        } else if (!offer.deferred.empty() && offer.progressed) {
            // The limit counted refused addresses too: those it turned away
            // get their own transaction at once.
            (void)Command("RSET\r\n");
            std::erase_if(recipients, [&](const Recipient& r) { return !Contains(offer.deferred, r.offered); });
            continue;
        } else if (!EndWithoutAcceptedRecipient(message, sender, offer, turn, redirectedTo)) {
            return;
        }
        if (!SendData(message, reply) || !ClassifyEndOfData(message, reply))
            return;
        // Exchange has the mail: for the accepted recipients, and for those
        // it refused as unknown beside them (theirs for good now), or who
        // were redirected. Recorded (statistics, sent list) are the
        // addresses as offered: the earlier transactions' refused ones, then
        // this one's in the order of its RCPT commands; or the target.
        std::vector<std::string> settled;
        std::vector<std::string> handled;
        for (const auto& r : turn.refused) {
            if (!Contains(settled, r.selected))
                settled.push_back(r.selected);
            if (!offer.Offered(r.offered) && !Contains(handled, r.offered))
                handled.push_back(r.offered);
        }
        for (const auto& r : recipients) {
            if (!Contains(offer.accepted, r.offered) && !offer.Refused(r.offered))
                continue;
            if (!Contains(settled, r.selected))
                settled.push_back(r.selected);
            if (!Contains(handled, r.offered))
                handled.push_back(r.offered);
        }
        if (!redirectedTo.empty())
            handled = std::move(redirectedTo);
        turn.refused.clear();
        const bool finished = message.m_bDelete || (offer.deferred.empty() && !turn.waiting);
        Settle(message, settled, handled, finished);
        if (finished)
            return;
        if (offer.deferred.empty())
            return; // the others wait for a later attempt
        std::erase_if(recipients, [&](const Recipient& r) { return !Contains(offer.deferred, r.offered); });
    }
}

cMessage& ExchangeDelivery::BeginTurn(Queue::iterator position)
{
    if ((*position)->IsFileMissing()) {
        ReplaceByConsistencyWarning(position);
        // Reading the size proves the warning's file is there; one that
        // vanished meanwhile fails the connection (text 207).
        (void)(*position)->GetSize();
    }
    cMessage& message = **position;
    message.m_bInTransfer = true;
    return message;
}

bool ExchangeDelivery::TakeSender(cMessage& message, std::string& sender)
{
    std::vector<std::string> senders = ExtractAddresses(message.m_strFrom);
    if (!senders.empty()) {
        Log(FormatResourceMessage(TextId::DeliveringMailFrom, senders.front()));
    } else {
        Log(FormatResourceMessage(TextId::MailWithoutSender));
        if (!ReactToMissingSender(message, senders))
            return false;
    }
    sender = std::move(senders.front());
    return true;
}

bool ExchangeDelivery::TakeRecipients(cMessage& message, std::vector<std::string>& recipients)
{
    if (recipients.empty()) {
        Log(FormatResourceMessage(TextId::NoLocalRecipientsToPostmaster));
        recipients = ExtractAddresses(m_mail.config.Postmaster);
        if (recipients.empty()) {
            // Nobody to give it to: dropping it now would lose the mail, so
            // it waits in the queue until a postmaster is configured.
            Log(FormatResourceMessage(TextId::PostmasterNotAnAddress, m_mail.config.Postmaster));
            return false;
        }
    }
    // Those who have it already, from an earlier transaction, connection
    // or run, are not offered it again.
    if (!message.m_listSettled.empty()) {
        std::erase_if(recipients, [&](const std::string& address) { return Contains(message.m_listSettled, address); });
        if (recipients.empty()) {
            message.m_bSent = true;
            message.m_bInTransfer = false;
            return false;
        }
    }
    RemoveDuplicates(message, recipients);
    if (recipients.empty()) {
        message.m_bDelete = true;
        return false;
    }
    return true;
}

void ExchangeDelivery::RefuseThisMail(const std::string& reply, const std::string& text, bool resetTransaction)
{
    // A refusal of this mail alone leaves it waiting in the queue (in
    // transfer, like a retry) and the connection goes on with the next
    // one: one refused mail never holds back the rest. Any other answer
    // ends the connection as before.
    if (!IsRefusalOfOneMail(reply))
        throw ccException(text);
    const std::string line = FormatResourceMessage(TextId::ExchangeTransferFailed) + text;
    Log(line);
    m_mail.log.WriteEventWarningIfEnabled(line);
    if (resetTransaction)
        (void)Command("RSET\r\n");
}

bool ExchangeDelivery::SendSender(cMessage& message, const std::string& sender, std::string& reply)
{
    reply = EnvelopeCommand("MAIL FROM: <", sender);
    if (IsSenderRefusedReply(reply)) {
        Log(FormatResourceMessage(TextId::SenderRejectedMailDiscarded));
        message.m_bInTransfer = false;
        message.m_bSent = true;
        return false;
    }
    if (ReplyCode(reply) != 250) {
        Log(FormatResourceMessage(TextId::ExchangeSenderRejected, ReplyForLog(reply)));
        reply = EnvelopeCommand("MAIL FROM: <", kFallbackSender);
        if (ReplyCode(reply) != 250) {
            RefuseThisMail(reply, FormatResourceMessage(TextId::ExchangeSenderRejected, ReplyForLog(reply)), true);
            return false;
        }
    }
    return true;
}

bool ExchangeDelivery::SendRecipients(cMessage& message, std::vector<Recipient>& recipients, bool first,
                                      RecipientOffer& offer, std::string& reply)
{
    if (first && !m_mail.config.Exchanged_Domains.empty())
        for (auto& r : recipients)
            r.offered = ReplaceDomains(r.offered, m_mail.config.Exchanged_Domains);

    for (Recipient& r : recipients) {
        std::string& address = r.offered;
        if (offer.Offered(address))
            continue;
        if (first) {
            const std::string& target = RedirectTarget(message);
            // With no reroute target the address keeps its mail: an empty
            // one would only make Exchange refuse the whole connection.
            if (message.m_bDistribute && message.m_bRerouteUnknown && !target.empty()
                && !IsKnownInDirectory(address)) {
                Log(FormatResourceMessage(TextId::UnknownRecipientRedirected, address, target));
                address = target;
            } else {
                Log(FormatResourceMessage(TextId::ForwardingTo, address));
            }
            std::transform(address.begin(), address.end(), address.begin(), [](char c) { return LowerAscii(c); });
            // Two unknown recipients rerouted to the same target are offered once.
            if (offer.Offered(address))
                continue;
        }

        reply = EnvelopeCommand("RCPT TO: <", address);
        switch (ClassifyRecipientReply(reply)) {
        case RecipientReply::UnknownRecipient:
            Log(FormatResourceMessage(TextId::RecipientUnknown, address, ReplyForLog(reply)));
            offer.refused.emplace_back(address, reply);
            offer.progressed = true;
            break;
        case RecipientReply::SenderDomainRefused:
            // RSET ends the transaction: none of its recipients is delivered,
            // so the message's turn ends here with this one reaction, and
            // the next message begins with MAIL FROM.
            Log(FormatResourceMessage(TextId::SenderRejectedMailDiscarded));
            (void)Command("RSET\r\n");
            ReactToRefusal(message, Stage::BeforeData, BadmailReasonLine(BadmailReason::Recipient), reply);
            return false;
        case RecipientReply::Accepted:
            offer.accepted.push_back(address);
            offer.progressed = true;
            break;
        case RecipientReply::TooManyRecipients:
            // The others are still offered: a limit refuses them as well,
            // while a refusal of this one alone lets them have the mail now.
            Log(FormatResourceMessage(TextId::RecipientOverLimit, address, ReplyForLog(reply)));
            offer.limitReply = reply;
            offer.deferred.push_back(address);
            break;
        case RecipientReply::RefusedForNow:
            // Its mailbox is full, or the server greylists it: it waits for
            // a later attempt, and the others have the mail now.
            Log(FormatResourceMessage(TextId::RecipientRefusedForNow, address, ReplyVisible(reply)));
            offer.waiting.push_back(address);
            offer.progressed = true;
            break;
        case RecipientReply::Failure:
            RefuseThisMail(reply, FormatResourceMessage(TextId::ExchangeRecipientRejected, ReplyForLog(reply)), true);
            return false;
        }
    }
    return true;
}

bool ExchangeDelivery::OfferRedirectTarget(const cMessage& message, const std::string& sender,
                                           const RecipientOffer& offer, std::vector<std::string>& offered)
{
    bool ownTransaction = false;
    // The target's addresses as the RCPT loop offers a forward address:
    // with the domains exchanged, lower-cased.
    for (const auto& address : ExtractAddresses(RedirectTarget(message))) {
        const std::string candidate = LowerAscii(ReplaceDomains(address, m_mail.config.Exchanged_Domains));
        // Refused already in this transaction, like the others.
        if (offer.Offered(candidate) || Contains(offered, candidate))
            continue;
        RecipientReply answer = ClassifyRecipientReply(EnvelopeCommand("RCPT TO: <", candidate));
        if (answer == RecipientReply::TooManyRecipients && offered.empty() && !ownTransaction) {
            // A limit that counts refused addresses: only a transaction
            // without them can tell whether the server takes any address.
            ownTransaction = true;
            (void)Command("RSET\r\n");
            if (ReplyCode(EnvelopeCommand("MAIL FROM: <", sender)) != 250)
                return false;
            answer = ClassifyRecipientReply(EnvelopeCommand("RCPT TO: <", candidate));
        }
        if (answer == RecipientReply::Accepted)
            offered.push_back(candidate);
    }
    return !offered.empty();
}

void ExchangeDelivery::SettleOwnRefusals(cMessage& message, Turn& turn)
{
    (void)Command("RSET\r\n");
    std::vector<std::string> settled;
    std::vector<std::string> handled;
    for (const auto& r : turn.refused) {
        settled.push_back(r.selected);
        handled.push_back(r.offered);
    }
    turn.refused.clear();
    Settle(message, settled, handled, !turn.waiting);
}

bool ExchangeDelivery::EndWithoutAcceptedRecipient(cMessage& message, const std::string& sender,
                                                    const RecipientOffer& offer, Turn& turn,
                                                    std::vector<std::string>& redirectedTo)
{
    if (!offer.deferred.empty()) {
        // The limit before anyone was answered: the server takes nobody now,
        // so the mail waits like after any transient refusal.
        RefuseThisMail(offer.limitReply,
                       FormatResourceMessage(TextId::ExchangeRecipientRejected, ReplyForLog(offer.limitReply)), true);
        return false;
    }
    if (turn.accepted) {
        // Earlier transactions of this turn were accepted: these refusals
        // are the recipients' own, as they would have been beside them.
        SettleOwnRefusals(message, turn);
        return false;
    }
    if (turn.refused.empty() || turn.waiting) {
        // Refused for now (each one logged): the mail waits for them.
        (void)Command("RSET\r\n");
        return false;
    }
    // Every address refused as unknown. Whether that is the addresses' own
    // fault or the server refusing this client (in the same words) only an
    // address it accepts can tell: the redirect target.
    redirectedTo.clear();
    if (!OfferRedirectTarget(message, sender, offer, redirectedTo)) {
        (void)Command("RSET\r\n");
        Log(FormatResourceMessage(TextId::AllAddressesRefusedAlike, ReplyVisible(turn.refusal)));
        return false;
    }
    turn.accepted = true;
    if (!message.m_listSettled.empty()) {
        // Others of this mail had it from Exchange before (an earlier
        // transaction, connection or run): these refusals are the
        // addresses' own, as they would have been beside them.
        redirectedTo.clear();
        SettleOwnRefusals(message, turn);
        return false;
    }
    Log(FormatResourceMessage(TextId::NoRecipientAccepted));
    if (ReactToNoAcceptedRecipient(message, turn.refusal))
        return true;
    (void)Command("RSET\r\n");
    return false;
}

bool ExchangeDelivery::SendData(cMessage& message, std::string& reply)
{
    reply = Command("DATA\r\n");
    if (ReplyCode(reply) != 354) {
        RefuseThisMail(reply, FormatResourceMessage(TextId::ExchangeDataRejected, ReplyForLog(reply)), true);
        return false;
    }
    message.SendBody(*m_socket);
    TimeoutScope scope(*m_socket, m_mail.config.Timeout);
    const OwedReplyWait owed(m_mail.config.Timeout); // a stop now says what it waits for
    reply = ReadSmtpReply(*m_socket);
    return true;
}

bool ExchangeDelivery::ClassifyEndOfData(cMessage& message, const std::string& reply)
{
    int code = ReplyCode(reply);
    switch (ClassifyEndOfDataReply(reply)) {
    case EndOfDataReply::TooLarge:
        if (DropRefusedWarning(message, reply))
            return false;
        if (!MoveToTooLarge(message))
            return false; // no copy: the message stays queued, nothing is recorded
        code = 250;
        break;
    case EndOfDataReply::Blocked:
        Log(FormatResourceMessage(TextId::ExchangeEndOfDataRejected, ReplyForLog(reply)));
        ReactToRefusal(message, Stage::AtEndOfData, BadmailReasonLine(BadmailReason::BlockedAddress), reply);
        break;
    case EndOfDataReply::RefusedContent:
        Log(FormatResourceMessage(TextId::ExchangeEndOfDataRejected, ReplyForLog(reply)));
        ReactToRefusal(message, Stage::AtEndOfData, BadmailReasonLine(BadmailReason::Spam), reply);
        break;
    case EndOfDataReply::RefusedOtherwise:
        // Refused for good in words of its own: offered again it would be
        // refused again every cycle, so it takes the reaction to refused
        // content, and the warning quotes the server.
        Log(FormatResourceMessage(TextId::ExchangeEndOfDataRejected, ReplyForLog(reply)));
        ReactToRefusal(message, Stage::AtEndOfData, RefusedReplyReasonLine(ReplyForLog(reply)), reply);
        break;
    case EndOfDataReply::Other:
        break;
    }

    if (message.m_bWarningMail && message.m_bDelete && code != 250) {
        // A refused warning, dropped: the connection goes on unless the
        // server closes it.
        if (!IsRefusalOfOneMail(reply))
            throw ccException(FormatResourceMessage(TextId::ExchangeEndOfDataRejected, ReplyForLog(reply)));
        return false;
    }
    if (IsSenderRefusedReply(reply)) {
        Log(FormatResourceMessage(TextId::SenderRejectedMailDiscarded));
        message.m_bInTransfer = false;
        message.m_bDelete = true;
        m_repeat = true;
    } else if (code != 250) {
        // After its reaction a blocked or refused mail waits like any other.
        RefuseThisMail(reply, FormatResourceMessage(TextId::ExchangeEndOfDataRejected, ReplyForLog(reply)), false);
        return false;
    }
    return true;
}

void ExchangeDelivery::Settle(cMessage& message, const std::vector<std::string>& settled,
                              const std::vector<std::string>& handled, bool finished)
{
    for (const auto& address : settled)
        if (!Contains(message.m_listSettled, address))
            message.m_listSettled.push_back(address);
    if (finished) {
        message.m_bSent = true;
        message.m_bInTransfer = false;
    }
    // On disk before the next command to Exchange: from here on a kill
    // repeats nothing of this transaction.
    (void)m_mail.state.RecordDelivery(message, finished, m_mail.log);
    m_finishRecorded = finished;
    Record(message, handled);
}

void ExchangeDelivery::Record(cMessage& message, const std::vector<std::string>& handled)
{
    if (IsRememberedMessageId(message.m_strMessageId)) {
        const auto now = static_cast<int64_t>(std::time(nullptr));
        std::vector<cMessage_Sent> sent;
        sent.reserve(handled.size());
        for (const auto& address : handled)
            sent.push_back(cMessage_Sent{message.m_strMessageId, now, address});
        // A second guard beside the queue record: a copy of the mail
        // fetched again is known by its Message-ID.
        m_mail.state.RecordSent(std::move(sent), m_mail.log);
    }
    for (const auto& address : handled)
        MailState::AppendMailStats(message, address);
}

} // namespace kavrin::delivery
