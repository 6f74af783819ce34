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
#include "core/config/StoredPort.h"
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

OutgoingRelay::OutgoingRelay(const MailContext& mail) : m_mail(mail) {}

OutgoingRelay::~OutgoingRelay() = default;

void OutgoingRelay::Run()
{
    try {
        Open();
        WalkQueue();
    } catch (...) {
        const std::string text = FormatResourceMessage(TextId::ExchangeTransferFailed) + CurrentExceptionReason();
        m_mail.log.WriteLog(text);
        m_mail.log.WriteEventWarningIfEnabled(text);
        if (m_socket)
            m_socket->Close();
        MoveInTransferToEnd(m_mail.state.m_queue);
    }
    m_socket.reset();
    Finish();
}

void OutgoingRelay::Open()
{
    if (const auto refusal = StoredPortRefusal(m_mail.config.Out_SMTP_Server, m_mail.config.Out_SMTP_Port))
        throw ccException(*refusal);
    m_socket = std::make_unique<ccSocket>();
    m_socket->m_pLog = m_mail.log.Sink();
    m_socket->m_nTimeout = kReplyTimeoutSeconds;
    // A socket that cannot be bound shows at the connect (text 69).
    const std::string local = MailboxBindAddress(m_mail.config, m_mail.state.m_addresses);
    if (m_socket->Create(0, SOCK_STREAM, FD_ALL_EVENTS, BindArgument(local)))
        delivery::SendCommandsAtOnce(*m_socket);
    m_mail.log.WriteLog(FormatResourceMessage(TextId::OutgoingTransferStarting));
    // A refused connect shows at the first read (text 99).
    (void)m_socket->OpenConnection(m_mail.config.Out_SMTP_Server, static_cast<unsigned>(m_mail.config.Out_SMTP_Port));
    const std::string greeting = ReadSmtpReply(*m_socket);
    if (ReplyCode(greeting) != 220)
        Fail(TextId::ExchangeNotAnswering, greeting);
    Greet();
}

void OutgoingRelay::Greet()
{
    if (!m_mail.config.Out_SMTP_needs_Auth) {
        const std::string reply = Command(std::string("HELO ") + delivery::kHeloDomain + "\r\n");
        if (ReplyCode(reply) != 250)
            Fail(TextId::ExchangeHeloRejected, reply);
        return;
    }
    (void)m_socket->TransmitLine(std::string("EHLO ") + delivery::kHeloDomain + "\r\n");
    // Every line of the answer must say 250; the one without a hyphen
    // after the code is the last.
    for (std::size_t lines = 1;; ++lines) {
        const std::string line = m_socket->ReceiveResponse();
        if (ReplyCode(line) != 250)
            Fail(TextId::ExchangeHeloRejected, line);
        if (!IsContinuationLine(line))
            break;
        if (lines == kMaxEhloLines)
            Fail(TextId::ExchangeHeloRejected, FormatResourceMessage(TextId::EhloTooManyLines, line, kMaxEhloLines));
    }
    const std::string reply = Command(
        "auth plain " + PlainCredential(m_mail.config.Out_SMTP_Username, m_mail.config.Out_SMTP_Password) + "\r\n");
    if (ReplyCode(reply) != 235)
        Fail(TextId::SmtpAuthRejected, reply);
}

std::string OutgoingRelay::Command(const std::string& line)
{
    (void)m_socket->TransmitLine(line); // a failed send shows at the reply
    return ReadSmtpReply(*m_socket);
}

void OutgoingRelay::WalkQueue()
{
    MailState::Queue& queue = m_mail.state.m_queue;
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
    m_mail.log.WriteLog(FormatResourceMessage(TextId::ExchangeTransferFinished));
    (void)m_socket->TransmitLine("QUIT\r\n");
    m_socket->Close();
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
    const auto rules = m_mail.config.Rules;
    ApplyDistributionRules(message, rules, m_mail.state.m_queue, m_mail.log);
}

void OutgoingRelay::Send(cMessage& message)
{
    std::vector<std::string> recipients;
    for (const auto& entry : message.m_listRecipients)
        ExtractAddresses(entry, recipients);
    const std::int64_t size = message.GetSize();

    message.m_bInTransfer = true;
    m_mail.log.WriteLog(FormatResourceMessage(TextId::DeliveringMailFrom, message.m_strEnvelopeFrom));
    // A sender that would end our command early and add one of its own
    // (a queue from before the listener refused such addresses) is never
    // put on the wire.
    if (!IsSafeEnvelopeAddress(message.m_strEnvelopeFrom))
        Refused(message, TextId::ExchangeSenderRejected, FormatResourceMessage(TextId::SenderAddressUnsafe));
    const std::string mailReply = Command("MAIL FROM: <" + message.m_strEnvelopeFrom + ">\r\n");
    if (ReplyCode(mailReply) != 250)
        Refused(message, TextId::ExchangeSenderRejected, mailReply);
    for (const auto& address : recipients) {
        const std::string reply = Command("RCPT TO: <" + address + ">\r\n");
        m_mail.log.WriteLog(FormatResourceMessage(TextId::ForwardingTo, address));
        if (ReplyCode(reply) != 250)
            Refused(message, TextId::ExchangeRecipientRejected, reply);
    }
    const std::string dataReply = Command("DATA\r\n");
    if (ReplyCode(dataReply) != 354)
        Refused(message, TextId::ExchangeDataRejected, dataReply);
    message.SendBody(*m_socket);
    m_socket->m_nTimeout = static_cast<int>(size / kBytesPerExtraSecond) + m_mail.config.Timeout;
    const std::string endReply = ReadSmtpReply(*m_socket);
    m_socket->m_nTimeout = kReplyTimeoutSeconds;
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
    MailState::Queue& queue = m_mail.state.m_queue;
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
            TurnIntoBounce(*message, m_mail.config.Postmaster);
        } catch (...) {
            // It stays outgoing mail and is bounced after the next connection.
            m_mail.log.WriteLog(
                FormatResourceMessage(TextId::BounceFailed, message->GetFileName(), CurrentExceptionReason()));
        }
    }
    m_mail.state.SaveQueue(m_mail.log);
}

} // namespace kavrin::relay
