// The relay client's connection: opening it (greeting, HELO or EHLO with
// AUTH PLAIN), the walk of the outgoing messages with one transaction each,
// and what follows the connection.
#include "mail/relay/OutgoingRelay.h"

#include "core/ExceptionReason.h"
#include "core/FormatResourceMessage.h"
#include "core/address/AddressScan.h"
#include "core/address/EnvelopeAddress.h"
#include "core/ccException.h"
#include "core/codec/Base64.h"
#include "core/config/Kavrin_Configuration.h"
#include "mail/delivery/DeliveryConstants.h"
#include "mail/delivery/ReplyClassification.h"
#include "mail/delivery/SmtpReply.h"
#include "mail/delivery/SocketTuning.h"
#include "mail/message/DistributionRules.h"
#include "mail/message/cMessage.h"
#include "mail/relay/RelayBounce.h"
#include "mail/state/LocalAddressesInUse.h"
#include "mail/state/QueueOrder.h"
#include "net/BindRule.h"
#include "net/ccSocket.h"
#include "platform/pump/SocketEvents.h"

#include <algorithm>

namespace kavrin::relay {

using delivery::IsContinuationLine;
using delivery::ReadSmtpReply;
using delivery::ReplyCode;
using delivery::ReplyForLog;

namespace {

// Reply lines of one EHLO answer that are taken; a server that sends more
// is not an SMTP server to talk to.
constexpr std::size_t kMaxEhloLines = delivery::kMaxReplyLines;
// The wait for the reply to the data grows by a second per this many bytes.
constexpr std::int64_t kBytesPerExtraSecond = 3000;

[[noreturn]] void Fail(int textId, const std::string& reply)
{
    throw ccException(FormatResourceMessage(textId, ReplyForLog(reply)));
}

} // namespace

bool IsRelayDue(const Kavrin_Configuration& config, bool afterFetch)
{
    return config.Out_SMTP_enable && (afterFetch || !config.Out_SMTP_wait_until_POP);
}

bool HasOutgoingMail(const MailState::Queue& queue)
{
    return std::any_of(queue.begin(), queue.end(), [](const auto& message) { return message->m_nKind == 1; });
}

std::string PlainCredential(const std::string& user, const std::string& password)
{
    std::string text = CBase64Coding().Encode(std::string(1, '\0') + user + '\0' + password);
    // The encoder breaks long text into mail lines; the command takes one line.
    text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; }), text.end());
    return text;
}

OutgoingRelay::OutgoingRelay(const MailContext& mail) : mail_(mail) {}

OutgoingRelay::~OutgoingRelay() = default;

void OutgoingRelay::Run()
{
    try {
        Open();
        WalkQueue();
    } catch (...) {
        const std::string text = FormatResourceMessage(TextId::ExchangeTransferFailed) + CurrentExceptionReason();
        mail_.log.WriteLog(text);
        mail_.log.WriteEventWarningIfEnabled(text);
        if (socket_)
            socket_->Close();
        MoveInTransferToEnd(mail_.state.m_queue);
    }
    socket_.reset();
    Finish();
}

void OutgoingRelay::Open()
{
    socket_ = std::make_unique<ccSocket>();
    socket_->m_pLog = mail_.log.Sink();
    socket_->m_nTimeout = kReplyTimeoutSeconds;
    // A socket that cannot be bound shows at the connect (text 69).
    const std::string local = MailboxBindAddress(mail_.config, mail_.state.m_addresses);
    if (socket_->Create(0, SOCK_STREAM, FD_ALL_EVENTS, BindArgument(local)))
        delivery::SendCommandsAtOnce(*socket_);
    mail_.log.WriteLog(FormatResourceMessage(TextId::OutgoingTransferStarting));
    // A refused connect shows at the first read (text 99).
    (void)socket_->OpenConnection(mail_.config.Out_SMTP_Server, static_cast<unsigned>(mail_.config.Out_SMTP_Port));
    const std::string greeting = ReadSmtpReply(*socket_);
    if (ReplyCode(greeting) != 220)
        Fail(TextId::ExchangeNotAnswering, greeting);
    Greet();
}

void OutgoingRelay::Greet()
{
    if (!mail_.config.Out_SMTP_needs_Auth) {
        const std::string reply = Command(std::string("HELO ") + delivery::kHeloDomain + "\r\n");
        if (ReplyCode(reply) != 250)
            Fail(TextId::ExchangeHeloRejected, reply);
        return;
    }
    (void)socket_->TransmitLine(std::string("EHLO ") + delivery::kHeloDomain + "\r\n");
    // Every line of the answer must say 250; the one without a hyphen
    // after the code is the last.
    for (std::size_t lines = 1;; ++lines) {
        const std::string line = socket_->ReceiveResponse();
        if (ReplyCode(line) != 250)
            Fail(TextId::ExchangeHeloRejected, line);
        if (!IsContinuationLine(line))
            break;
        if (lines == kMaxEhloLines)
            Fail(TextId::ExchangeHeloRejected, line + " (more than " + std::to_string(kMaxEhloLines) + " lines)");
    }
    const std::string reply = Command(
        "auth plain " + PlainCredential(mail_.config.Out_SMTP_Username, mail_.config.Out_SMTP_Password) + "\r\n");
    if (ReplyCode(reply) != 235)
        Fail(TextId::SmtpAuthRejected, reply);
}

std::string OutgoingRelay::Command(const std::string& line)
{
    (void)socket_->TransmitLine(line); // a failed send shows at the reply
    return ReadSmtpReply(*socket_);
}

void OutgoingRelay::WalkQueue()
{
    MailState::Queue& queue = mail_.state.m_queue;
    // The next position is taken after the message's turn, so a message
    // appended meanwhile (a rule's copy, a mail the listener took) is
    // reached too.
    for (auto it = queue.begin(); it != queue.end(); ++it) {
        cMessage& message = **it;
        if (message.m_nKind != 1 || message.m_bSent)
            continue;
        ApplyRulesOnce(message);
        if (message.m_bDelete)
            continue; // the delivery step removes it with its file
        Send(message);
    }
    mail_.log.WriteLog(FormatResourceMessage(TextId::ExchangeTransferFinished));
    (void)socket_->TransmitLine("QUIT\r\n");
    socket_->Close();
}

void OutgoingRelay::ApplyRulesOnce(cMessage& message)
{
    // Once per message, whatever number of connections it takes: marked
    // before the rules run, so that a copy a rule makes carries the mark
    // and is never copied again.
    if (message.m_strExtra == kRulesAppliedMark)
        return;
    message.m_strExtra = kRulesAppliedMark;
    // The rules as they are now: a configuration loaded while a rule reads
    // the message file changes nothing under the walk.
    const auto rules = mail_.config.Rules;
    ApplyDistributionRules(message, rules, mail_.state.m_queue, mail_.log);
}

void OutgoingRelay::Send(cMessage& message)
{
    std::vector<std::string> recipients;
    for (const auto& entry : message.m_listRecipients)
        ExtractAddresses(entry, recipients);
    const std::int64_t size = message.GetSize();

    message.m_bInTransfer = true;
    mail_.log.WriteLog(FormatResourceMessage(TextId::DeliveringMailFrom, message.m_strEnvelopeFrom));
    // A sender that would end our command early and add one of its own
    // (a queue from before the listener refused such addresses) is never
    // put on the wire.
    if (!IsSafeEnvelopeAddress(message.m_strEnvelopeFrom))
        Refused(message, TextId::ExchangeSenderRejected, "the sender address holds a line end, NUL or blank");
    const std::string mailReply = Command("MAIL FROM: <" + message.m_strEnvelopeFrom + ">\r\n");
    if (ReplyCode(mailReply) != 250)
        Refused(message, TextId::ExchangeSenderRejected, mailReply);
    for (const auto& address : recipients) {
        const std::string reply = Command("RCPT TO: <" + address + ">\r\n");
        mail_.log.WriteLog(FormatResourceMessage(TextId::ForwardingTo, address));
        if (ReplyCode(reply) != 250)
            Refused(message, TextId::ExchangeRecipientRejected, reply);
    }
    const std::string dataReply = Command("DATA\r\n");
    if (ReplyCode(dataReply) != 354)
        Refused(message, TextId::ExchangeDataRejected, dataReply);
    message.SendBody(*socket_);
    socket_->m_nTimeout = static_cast<int>(size / kBytesPerExtraSecond) + mail_.config.Timeout;
    const std::string endReply = ReadSmtpReply(*socket_);
    socket_->m_nTimeout = kReplyTimeoutSeconds;
    const int code = ReplyCode(endReply);
    if (code != 250) {
        // A refusal for good counts, or the mail would be offered for ever
        // and never bounce; a temporary one is tried again as it is.
        if (code >= 500 && code <= 599)
            Refused(message, TextId::ExchangeEndOfDataRejected, endReply);
        Fail(TextId::ExchangeEndOfDataRejected, endReply);
    }
    message.m_bInTransfer = false;
    message.m_bSent = true;
}

void OutgoingRelay::Refused(cMessage& message, int textId, const std::string& reply)
{
    message.m_strLastError = FormatResourceMessage(textId, ReplyForLog(reply));
    ++message.m_nAttempts;
    throw ccException(message.m_strLastError);
}

void OutgoingRelay::Finish()
{
    MailState::Queue& queue = mail_.state.m_queue;
    for (auto it = queue.begin(); it != queue.end();) {
        if ((*it)->m_bSent) {
            (*it)->RemoveFile();
            it = queue.erase(it);
        } else {
            ++it;
        }
    }
    for (const auto& message : queue) {
        if (message->m_nKind != 1 || message->m_nAttempts < kAttemptsBeforeBounce)
            continue;
        try {
            TurnIntoBounce(*message, mail_.config.Postmaster);
        } catch (...) {
            // It stays outgoing mail and is bounced after the next connection.
            mail_.log.WriteLog("Outgoing mail " + message->GetFileName() +
                               " could not be returned to the postmaster: " + CurrentExceptionReason());
        }
    }
    mail_.state.SaveQueue(mail_.log);
}

} // namespace kavrin::relay
