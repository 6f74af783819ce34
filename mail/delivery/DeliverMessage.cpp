// One message's turn in a connection, step by step (DeliverMessage lists
// them): the recipients the message names, its sender, the recipients
// completed (postmaster, duplicates), MAIL FROM, the RCPT loop, the data,
// the classification of the end-of-data reply, and the recording of a
// delivery. A step that ends the message's turn returns false; a failure
// that ends the whole connection is thrown as ccException.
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

bool ExchangeDelivery::RecipientOffer::Offered(const std::string& address) const
{
    return Contains(handled, address) || Contains(deferred, address);
}

void ExchangeDelivery::DeliverMessage(Queue::iterator position)
{
    cMessage& message = BeginTurn(position);
    std::vector<std::string> recipients = SelectRecipients(message);
    std::string sender;
    if (!TakeSender(message, sender) || !TakeRecipients(message, recipients))
        return;
    // A server with a recipient limit takes the mail for those it accepted;
    // the others get it in the following transactions of this connection.
    for (bool first = true;; first = false) {
        std::string reply;
        if (!SendSender(message, sender, reply))
            return;
        RecipientOffer offer;
        if (!SendRecipients(message, std::move(recipients), first, offer, reply))
            return;
        if (!offer.accepted) {
            EndWithoutAcceptedRecipient(message, offer, first);
            return;
        }
        if (!SendData(message, reply) || !ClassifyEndOfData(message, reply))
            return;
        Record(message, offer.handled);
        if (offer.deferred.empty() || !message.m_bSent || message.m_bDelete)
            return;
        // Not finished while recipients are still to come: should the
        // connection fail now, the mail waits for them, and the sent list
        // keeps it from those who have it.
        message.m_bSent = false;
        message.m_bInTransfer = true;
        recipients = std::move(offer.deferred);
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

bool ExchangeDelivery::SendRecipients(cMessage& message, std::vector<std::string> recipients, bool first,
                                      RecipientOffer& offer, std::string& reply)
{
    if (first && !m_mail.config.Exchanged_Domains.empty())
        for (auto& address : recipients)
            address = ReplaceDomains(address, m_mail.config.Exchanged_Domains);

    // The list is this call's own: each address is changed where it lies.
    for (std::string& address : recipients) {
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
            offer.refused.emplace_back(address, ReplyForLog(reply));
            break;
        case RecipientReply::SenderDomainRefused:
            // RSET ends the transaction: none of its recipients is delivered,
            // so the message's turn ends here with this one reaction, and
            // the next message begins with MAIL FROM.
            Log(FormatResourceMessage(TextId::SenderRejectedMailDiscarded));
            (void)Command("RSET\r\n");
            ReactToRefusal(message, Stage::BeforeData, BadmailReasonLine(BadmailReason::Recipient));
            return false;
        case RecipientReply::Accepted:
            offer.accepted = true;
            break;
        case RecipientReply::TooManyRecipients:
            // The others are still offered: a limit refuses them as well,
            // while a refusal of this one alone lets them have the mail now.
            Log(FormatResourceMessage(TextId::RecipientOverLimit, address, ReplyForLog(reply)));
            offer.limitReply = reply;
            offer.deferred.push_back(std::move(address));
            continue;
        case RecipientReply::Failure:
            RefuseThisMail(reply, FormatResourceMessage(TextId::ExchangeRecipientRejected, ReplyForLog(reply)), true);
            return false;
        }
        offer.handled.push_back(std::move(address));
    }
    return true;
}

void ExchangeDelivery::EndWithoutAcceptedRecipient(cMessage& message, const RecipientOffer& offer, bool first)
{
    if (!offer.deferred.empty()) {
        // The limit before anyone was taken: the server takes nobody now,
        // so the mail waits like after any transient refusal.
        RefuseThisMail(offer.limitReply,
                       FormatResourceMessage(TextId::ExchangeRecipientRejected, ReplyForLog(offer.limitReply)), true);
        return;
    }
    if (!first) {
        // The mail went to the recipients of the earlier transactions;
        // these were refused as unknown, as they would have been beside them.
        (void)Command("RSET\r\n");
        message.m_bSent = true;
        Record(message, offer.handled);
        return;
    }
    Log(FormatResourceMessage(TextId::NoRecipientAccepted));
    (void)Command("RSET\r\n");
    ReactToNoAcceptedRecipient(message, offer.refused);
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
        if (!MoveToTooLarge(message))
            return false; // no copy: the message stays queued, nothing is recorded
        code = 250;
        break;
    case EndOfDataReply::Blocked:
        Log(FormatResourceMessage(TextId::ExchangeEndOfDataRejected, ReplyForLog(reply)));
        ReactToRefusal(message, Stage::AtEndOfData, BadmailReasonLine(BadmailReason::BlockedAddress));
        break;
    case EndOfDataReply::RefusedContent:
        Log(FormatResourceMessage(TextId::ExchangeEndOfDataRejected, ReplyForLog(reply)));
        ReactToRefusal(message, Stage::AtEndOfData, BadmailReasonLine(BadmailReason::Spam));
        break;
    case EndOfDataReply::RefusedOtherwise:
        // Refused for good in words of its own: offered again it would be
        // refused again every cycle, so it takes the reaction to refused
        // content, and the warning quotes the server.
        Log(FormatResourceMessage(TextId::ExchangeEndOfDataRejected, ReplyForLog(reply)));
        ReactToRefusal(message, Stage::AtEndOfData, RefusedReplyReasonLine(ReplyForLog(reply)));
        break;
    case EndOfDataReply::Other:
        break;
    }

    if (IsSenderRefusedReply(reply)) {
        Log(FormatResourceMessage(TextId::SenderRejectedMailDiscarded));
        message.m_bInTransfer = false;
        message.m_bSent = true;
        message.m_bDelete = true;
        m_repeat = true;
    } else if (code != 250) {
        // After its reaction a blocked or refused mail waits like any other.
        RefuseThisMail(reply, FormatResourceMessage(TextId::ExchangeEndOfDataRejected, ReplyForLog(reply)), false);
        return false;
    } else {
        message.m_bSent = true;
    }
    return true;
}

void ExchangeDelivery::Record(cMessage& message, const std::vector<std::string>& handled)
{
    if (!message.m_bSent)
        return;
    message.m_bInTransfer = false;
    if (IsRememberedMessageId(message.m_strMessageId)) {
        const auto now = static_cast<int64_t>(std::time(nullptr));
        std::vector<cMessage_Sent> sent;
        sent.reserve(handled.size());
        for (const auto& address : handled)
            sent.push_back(cMessage_Sent{message.m_strMessageId, now, address});
        // On disk at once: should the service die before the cycle ends,
        // the next cycle still knows that Exchange has this message and
        // does not send it a second time.
        m_mail.state.RecordSent(std::move(sent), m_mail.log);
    }
    for (const auto& address : handled)
        MailState::AppendMailStats(message, address);
}

} // namespace kavrin::delivery
