// The relay session's SMTP dialogue: cutting the received bytes into lines,
// the command table, the message text and its hand-over to the queue.
#include "service/relay/ccSMTP_Server_Socket.h"

#include "core/Dialog_with_Logfile_and_Trigger.h"
#include "core/ExceptionReason.h"
#include "core/FormatResourceMessage.h"
#include "core/ccException.h"
#include "core/address/EnvelopeAddress.h"
#include "core/text/AsciiCase.h"
#include "mail/message/MailLines.h"
#include "mail/message/cMessage.h"
#include "mail/relay/RelayQueue.h"
#include "net/ReceivedLines.h"
#include "platform/pump/Clock.h"
#include "platform/pump/WinsockErrors.h"

#include <deque>
#include <optional>

namespace {

constexpr const char* kGreeting = "220 <Kavrin> SMTP outgoing relay Service ready\n";
constexpr const char* kHeloReply = "250 orvel\n";
constexpr const char* kOk = "250 OK\n";
constexpr const char* kSyntaxError = "501 Syntax Error in command\n";
constexpr const char* kStartData = "354 Start mail input; end with <CRLF>.<CRLF>\n";
constexpr const char* kClosing = "221 Kavrin closing transmission channel\n";
constexpr const char* kUnknown = "500 unknown command\n";
// Our own replies where the session cannot do what the sender asked: the
// sender keeps the mail and tries again later.
constexpr const char* kLocalError = "451 Requested action aborted: local error in processing\n";
constexpr const char* kTooManyRecipients = "452 Too many recipients\n";
constexpr const char* kTooLarge = "552 Requested mail action aborted: exceeded storage allocation\n";

constexpr const char* kSessionError = "Error in SMTP_Server_Socket!";

// Bytes asked for per receive call, and calls per read notification: the
// rest stays in the socket and is announced again, so one fast sender
// cannot keep the thread from its other sockets.
constexpr int kReceiveChunk = 100000;
constexpr int kChunksPerNotification = 64;

// The upper-cased first four characters of a command line.
std::string CommandWord(std::string_view line)
{
    return kavrin::UpperAscii(line.substr(0, 4));
}

// The text between the first "<" and the first ">" after it, or nothing
// when the line holds no such pair, the address is longer than `limit`, or
// it holds a character that would let it end our own relay command early
// and smuggle in another (CR, LF, NUL) or a blank.
std::optional<std::string> BracketedAddress(std::string_view line, std::size_t limit)
{
    const auto open = line.find('<');
    if (open == std::string_view::npos)
        return std::nullopt;
    const auto close = line.find('>', open + 1);
    if (close == std::string_view::npos || close - open - 1 > limit)
        return std::nullopt;
    const std::string_view address = line.substr(open + 1, close - open - 1);
    if (!kavrin::IsSafeEnvelopeAddress(address))
        return std::nullopt;
    return std::string(address);
}

} // namespace

ccSMTP_Server_Socket::ccSMTP_Server_Socket() : m_nLastActivityMs(kavrin::NowMs()) {}

ccSMTP_Server_Socket::~ccSMTP_Server_Socket() { DiscardMessage(); }

void ccSMTP_Server_Socket::SendReply(std::string_view reply)
{
    // The peer closing meanwhile is no failure of this session: it ends
    // with the close notification.
    std::string line(reply);
    if (line.size() >= 2 && line.back() == '\n' && line[line.size() - 2] != '\r')
        line.insert(line.size() - 1, 1, '\r');
    if (!m_bClosed)
        (void)TransmitLine(line);
}

void ccSMTP_Server_Socket::OnSend(int error)
{
    ccSocket::OnSend(error);
    if (m_nState == WaitGreeting) {
        m_nState = WaitHelo;
        SendReply(kGreeting);
    }
}

void ccSMTP_Server_Socket::OnClose(int error)
{
    // A message not ended by "." must not stay behind as a file.
    DiscardMessage();
    if (m_bEnded)
        return;
    m_bEnded = true;
    ccSocket::OnClose(error); // last: tells the listener, which lets the session go
}

void ccSMTP_Server_Socket::EndSession()
{
    if (m_bEnded)
        return;
    m_bEnded = true;
    DiscardMessage();
    Close();
    if (m_pParent)
        m_pParent->OnChildClosed(this); // last: the listener lets the session go
}

// The session answers each line as it is cut, so nothing waits in the line
// socket's queue for a reader; the bound on a line without CR LF is the
// line sockets' one.
void ccSMTP_Server_Socket::OnReceive(int /*error*/)
{
    thread_local std::string chunk(kReceiveChunk, '\0'); // the handler never waits, so never nests
    std::deque<std::string> lines;
    for (int i = 0; i < kChunksPerNotification && !m_bEnded; ++i) {
        const int n = Receive(chunk.data(), kReceiveChunk);
        if (n <= 0) {
            if (n < 0 && GetLastError() == kavrin::WSAEWOULDBLOCK)
                return;
            // The peer is gone (or the socket failed): the session ends.
            EndSession();
            return;
        }
        m_nLastActivityMs = kavrin::NowMs();
        lines.clear();
        // A line ends at CR LF only, or "x\r.\r\n" would end the data at its ".".
        (void)kavrin::CutReceivedLines(m_sPartial, std::string_view(chunk.data(), static_cast<std::size_t>(n)),
                                       lines, false, nullptr, kavrin::LineEnds::CrLfOnly);
        for (auto& line : lines) {
            if (!HandleLine(line))
                return; // the session ended: what is still buffered is dropped
        }
        if (m_sPartial.size() > kMaxPartialLine) {
            if (m_pLog)
                m_pLog->WriteLogLine(std::string(kSessionError) + " " +
                                     FormatResourceMessage(TextId::RelayLineTooLong, kMaxPartialLine));
            EndSession();
            return;
        }
    }
}

bool ccSMTP_Server_Socket::HandleLine(const std::string& line)
{
    // Each line under its own handler: a failure costs the open
    // transaction, never the lines after it.
    try {
        if (m_nState == InData) {
            if (line == ".\r\n")
                EndMessage();
            else
                AddDataLine(line);
            return true;
        }
        return HandleCommand(line);
    } catch (...) {
        Failed(kavrin::CurrentExceptionReason());
    }
    return !m_bEnded;
}

bool ccSMTP_Server_Socket::HandleCommand(const std::string& line)
{
    const std::string word = CommandWord(line);
    if (word == "HELO" && m_nState == WaitHelo) {
        m_nState = Ready;
        SendReply(kHeloReply);
    } else if (word == "MAIL" && m_nState == Ready) {
        const auto sender = BracketedAddress(line, kMaxAddress);
        if (!sender) {
            SendReply(kSyntaxError);
            return true;
        }
        auto message = std::make_unique<cMessage>();
        message->m_nKind = 1;
        message->m_strEnvelopeFrom = *sender;
        // No ".msg" file before the dot: a kill in the middle of the text
        // must not leave a cut mail that a queue load would take in.
        message->BeginReceiving();
        m_pMessage = std::move(message);
        m_hold.emplace(*m_pMessage);
        m_bHasText = false;
        m_nState = HaveSender;
        SendReply(kOk);
    } else if (word == "RCPT" && (m_nState == HaveSender || m_nState == HaveRecipient)) {
        const auto recipient = BracketedAddress(line, kMaxAddress);
        if (!recipient) {
            SendReply(kSyntaxError);
            return true;
        }
        if (m_pMessage->m_listRecipients.size() >= kMaxRecipients) {
            SendReply(kTooManyRecipients);
            return true;
        }
        m_pMessage->m_listRecipients.push_back(*recipient);
        m_nState = HaveRecipient;
        SendReply(kOk);
    } else if (word == "DATA" && m_nState == HaveRecipient) {
        m_nState = InData;
        m_nDataBytes = 0;
        SendReply(kStartData);
    } else if (word == "NOOP") {
        SendReply(kOk);
    } else if (word == "QUIT") {
        SendReply(kClosing);
        EndSession();
        return false;
    } else {
        SendReply(kUnknown);
    }
    return true;
}

void ccSMTP_Server_Socket::AddDataLine(const std::string& line)
{
    if (m_bDiscardingData || m_bTooLarge || !m_pMessage)
        return;
    m_nDataBytes += line.size();
    if (m_nDataBytes > m_nMaxMessageBytes) {
        // The disk is not the sender's: what came so far goes at once, the
        // rest of the text is read and dropped, and "." is answered 552.
        m_bTooLarge = true;
        if (m_pLog)
            m_pLog->WriteLogLine(FormatResourceMessage(TextId::RelayMessageTooLarge, m_pMessage->m_strEnvelopeFrom,
                                                       m_nMaxMessageBytes));
        DiscardMessage();
        return;
    }
    // The client's dot transparency is undone here; the message file holds
    // the text in transmission form again, whatever the line holds.
    m_pMessage->AddText(kavrin::mail_lines::MailTextOf(line));
    m_bHasText = true;
}

void ccSMTP_Server_Socket::EndMessage()
{
    m_nState = Ready;
    m_nDataBytes = 0;
    if (m_bTooLarge) {
        m_bTooLarge = false;
        DiscardMessage();
        SendReply(kTooLarge);
        return;
    }
    std::unique_ptr<cMessage> message = std::move(m_pMessage);
    if (m_bDiscardingData || !message) {
        m_hold.reset();
        m_bDiscardingData = false;
        SendReply(kLocalError);
        return;
    }
    try {
        if (!m_bHasText)
            message->ClearContent(); // an empty mail still gets its (empty) file
        message->CompleteReceiving();
        std::int64_t size = 0;
        try {
            size = message->GetSize();
        } catch (const ccException&) {
            size = 0; // reported as 0 bytes; the message is queued all the same
        }
        const std::string sender = message->m_strEnvelopeFrom;
        const std::string recipient = message->m_listRecipients.front();
        if (!m_pQueue)
            throw ccException(FormatResourceMessage(TextId::NoOutgoingQueue));
        // The queue owns the message from here; when it fails it has
        // removed the file itself.
        m_hold.reset();
        m_pQueue->Enqueue(std::move(message));
        if (m_pLog)
            m_pLog->WriteLogLine(FormatResourceMessage(TextId::OutgoingMailReceived, sender, recipient, size));
        SendReply(kOk);
    } catch (...) {
        m_hold.reset();
        if (message)
            message->RemoveFile(); // not handed over: a cut text must not stay
        throw;
    }
}

void ccSMTP_Server_Socket::Failed(const std::string& reason)
{
    if (m_pLog)
        m_pLog->WriteLogLine(std::string(kSessionError) + " " + reason);
    if (m_bEnded)
        return;
    DiscardMessage();
    if (m_nState == InData) {
        // The sender goes on with its text: it is read and dropped, and the
        // end of it answered with 451.
        m_bDiscardingData = true;
        return;
    }
    // MAIL, RCPT or the end of the data failed: the transaction is gone.
    if (m_nState == HaveSender || m_nState == HaveRecipient)
        m_nState = Ready;
    SendReply(kLocalError);
}

void ccSMTP_Server_Socket::DiscardMessage()
{
    m_hold.reset();
    if (m_pMessage) {
        m_pMessage->RemoveFile();
        m_pMessage.reset();
    }
}
