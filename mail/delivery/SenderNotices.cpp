/*
 * Writes a notice to a message file, then offers it in an SMTP dialogue of its own to the mail
 * server of each address in the sender text. The Build functions put To, From and Date lines in
 * front of a template and flush the result; the Send functions pass it to SendAndDrop, which ties
 * the file's life to SendNotice. Up to the end of the data every command waits for its reply code,
 * and a wrong code becomes a ccException caught inside the address loop. Host lookup and port come
 * in with the route, so they can be exchanged without touching the dialogue.
 */
#include "mail/delivery/SenderNotices.h"

#include "core/FormatResourceMessage.h"
#include "core/address/AddressScan.h"
#include "core/archive/FileIo.h"
#include "core/archive/UniqueFd.h"
#include "core/ccException.h"
#include "core/config/Kavrin_Configuration.h"
#include "core/datefile/DateText.h"
#include "mail/MailContext.h"
#include "mail/delivery/DeliveryConstants.h"
#include "mail/delivery/ReplyClassification.h"
#include "mail/delivery/SmtpReply.h"
#include "mail/delivery/SocketTuning.h"
#include "mail/message/cMessage.h"
#include "mail/state/MailState.h"
#include "net/BindRule.h"
#include "net/ccSocket.h"
#include "net/mx/MailExchanger.h"
#include "platform/pump/SocketEvents.h"

#include <fcntl.h>

#include <sstream>

namespace kavrin::delivery {

namespace {

// Selects the log line of the sending and whether SendNotice drops pending input before its
// commands.
enum class NoticeKind { VirusWarning, SpamReply };

// The template's lines, each followed by "\n", and one more "\n" for the
// read at the end of the file; "%1" replaced when a subject is given.
void AddTemplate(const MailContext& mail, cMessage& notice, const std::string& fileName, const std::string* subject)
{
    // The template lies in the program folder: a link in its place is not
    // followed (it could lead the notice to any file the service may read).
    const kavrin::UniqueFd in(::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    // A template that cannot be opened does not stop the notice: the caller's own lines still go
    // out.
    if (!in) {
        mail.log.WriteLog("Could not open " + fileName + " file");
        return;
    }
    // The file is collected whole before it is split, so a "%1" or a line end lying across two
    // blocks is still recognised.
    std::string text;
    try {
        std::string block(8192, '\0');
        while (const std::size_t n = kavrin::ReadSome(in.Get(), block.data(), block.size(), fileName))
            text.append(block, 0, n);
    } catch (const ccException& e) {
        // What was read so far is used, as a stream that failed midway did.
        mail.log.WriteLog(e.GetReason());
    }
    std::istringstream lines(text);
    std::string line;
    bool first = true;
    while (std::getline(lines, line)) {
        // A UTF-8 byte order mark counts only at the start of the file; left in, it would become
        // part of the notice's first template line.
        if (first && line.compare(0, 3, "\xEF\xBB\xBF") == 0)
            line.erase(0, 3);
        first = false;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // The search goes on behind the inserted subject, so a "%1" inside the subject is not
        // replaced again: "Re: %1!" with the subject "a%1b" matches at 4, becomes "Re: a%1b!" and
        // continues at 8. An empty subject just removes the mark.
        if (subject)
            for (std::size_t at = 0; (at = line.find("%1", at)) != std::string::npos; at += subject->size())
                line.replace(at, 2, *subject);
        notice.AddText(line + "\n");
    }
    notice.AddText("\n");
}

// One step of the dialogue: sends the line, which must bring its own CRLF, and reads the complete
// reply before the next step may begin. An aborted read yields "" and so code 0, which fails here
// like a refusal.
std::string Expect(ccSocket& socket, const std::string& line, int code, int failureText)
{
    (void)socket.TransmitLine(line);
    const std::string reply = ReadSmtpReply(socket);
    if (ReplyCode(reply) != code)
        throw ccException(FormatResourceMessage(failureText, ReplyForLog(reply)));
    return reply;
}

// Addresses are served one after the other from the same notice. The first ccException ends the
// whole run: with three addresses and a refusal at the second, the first has its notice and the
// third is not tried. A sender text without addresses opens no connection.
void SendNotice(const MailContext& mail, cMessage& notice, const cMessage& message, NoticeKind kind,
                const NoticeRoute& route)
{
    const bool discard = kind == NoticeKind::VirusWarning;
    const std::string bind = SmtpBindAddress(mail.config, mail.state.m_addresses);

    mail.log.WriteLog(FormatResourceMessage(kind == NoticeKind::VirusWarning ? TextId::WarningVirusSender : TextId::SendingSpamAutoReply));
    const std::string envelopeSender; // a notice has no envelope sender
    for (const auto& address : ExtractAddresses(message.m_strFrom)) {
        // Every address gets a connection of its own.
        ccSocket socket;
        // Log and time-out are set before the connection is opened, so they already hold for the
        // greeting.
        socket.m_pLog = mail.log.Sink();
        socket.m_nTimeout = kReplyTimeoutSeconds;
        try {
            if (socket.Create(0, SOCK_STREAM, FD_ALL_EVENTS, BindArgument(bind)))
                SendCommandsAtOnce(socket);
            // The test keeps an empty function from throwing std::bad_function_call, which the
            // handler below does not catch. A missing function and a domain without exchanger both
            // give "" as host.
            const std::string host = route.findExchanger ? route.findExchanger(ExtractFirstDomain(address)) : "";
            (void)socket.OpenConnection(host, route.port);
            const std::string greeting = ReadSmtpReply(socket);
            if (ReplyCode(greeting) != 220)
                throw ccException(FormatResourceMessage(TextId::ExchangeNotAnswering, ReplyForLog(greeting)));
            if (discard)
                (void)socket.DiscardPending();
            (void)Expect(socket, std::string("HELO ") + kHeloDomain + "\r\n", 250, TextId::ExchangeHeloRejected);
            mail.log.WriteLog(FormatResourceMessage(TextId::DeliveringMailFrom, envelopeSender));
            if (discard)
                (void)socket.DiscardPending();
            (void)Expect(socket, "MAIL FROM: <" + envelopeSender + ">\r\n", 250, TextId::ExchangeSenderRejected);
            if (discard)
                (void)socket.DiscardPending();
            (void)socket.TransmitLine("RCPT TO: <" + address + ">\r\n");
            const std::string rcpt = ReadSmtpReply(socket);
            // Logged before the code is tested, so the log names the address even when the server
            // refuses it.
            mail.log.WriteLog(FormatResourceMessage(TextId::ForwardingTo, address));
            if (ReplyCode(rcpt) != 250)
                throw ccException(FormatResourceMessage(TextId::ExchangeRecipientRejected, ReplyForLog(rcpt)));
            if (discard)
                (void)socket.DiscardPending();
            (void)Expect(socket, "DATA\r\n", 354, TextId::ExchangeDataRejected);
            notice.SendBody(socket);
            // The server may need longer to answer for a larger notice: a size of 300000 adds
            // 300000 / 3000 = 100 seconds to the configured time-out, one below 3000 adds none.
            // Only the wait for the end-of-data reply gets this allowance.
            socket.m_nTimeout = static_cast<int>(notice.GetSize() / 3000) + mail.config.Timeout;
            const std::string end = ReadSmtpReply(socket);
            socket.m_nTimeout = kReplyTimeoutSeconds;
            if (ReplyCode(end) != 250)
                throw ccException(FormatResourceMessage(TextId::ExchangeEndOfDataRejected, ReplyForLog(end)));
            (void)socket.TransmitLine("QUIT\r\n");
            // The reply to QUIT is not awaited, since the notice was already accepted with 250.
            socket.Close();
        } catch (const ccException& e) {
            const std::string text = FormatResourceMessage(TextId::ExchangeTransferFailed) + e.GetReason();
            mail.log.WriteLog(text);
            mail.log.WriteEventWarningIfEnabled(text);
            socket.Close();
            break;
        }
    }
}

// Starts the header that both notices share. No empty line is written after the date, so the
// template's first lines continue the header until the template itself brings an empty line.
std::unique_ptr<cMessage> NewNotice(const cMessage& message, const std::string& fromLine)
{
    auto notice = std::make_unique<cMessage>();
    notice->AddText("To: " + message.m_strFrom + "\r\n");
    notice->AddText(fromLine);
    notice->AddText(::FormatDateHeader());
    return notice;
}

// Sends a notice and removes its file, whatever happens.
void SendAndDrop(const MailContext& mail, std::unique_ptr<cMessage> notice, const cMessage& message, NoticeKind kind,
                 const NoticeRoute& route)
{
    // A destructor does the removal so that it also runs when an exception other than ccException
    // leaves SendNotice. The guard is destroyed before the parameter that owns the notice, so its
    // reference is still valid then.
    struct Drop {
        cMessage& notice;
        ~Drop() { notice.RemoveFile(); }
    } drop{*notice};
    SendNotice(mail, *notice, message, kind, route);
}

} // namespace

// The lambda refers to the configuration and does not copy it: the route must not outlive
// mail.config, and External_source_IP is read at each lookup. The log sink is fetched once, here.
NoticeRoute MailExchangerRoute(const MailContext& mail)
{
    NoticeRoute route;
    route.findExchanger = [&config = mail.config, log = mail.log.Sink()](const std::string& domain) {
        return FindMailExchanger(domain, config.External_source_IP, log);
    };
    return route;
}

std::unique_ptr<cMessage> BuildVirusNotice(const MailContext& mail, const cMessage& message)
{
    auto notice = NewNotice(message, "From: Kavrin Virus Detection <" + mail.config.Virus_Operator + ">\r\n");
    // The name has no folder, so it is looked up in the working directory. Without a subject, a
    // "%1" in this template stays as it is.
    AddTemplate(mail, *notice, "avwarn.txt", nullptr);
    notice->AddText("\n");
    notice->AddText("From:      " + message.m_strFrom + "\r\n");
    notice->AddText("To:        " + message.m_strTo + "\r\n");
    notice->AddText("Subject:   " + message.m_strSubject + "\r\n");
    notice->AddText("Virusname: " + message.m_strVirusName + "\r\n");
    notice->FlushLines();
    return notice;
}

std::unique_ptr<cMessage> BuildSpamNotice(const MailContext& mail, const cMessage& message)
{
    auto notice = NewNotice(message, "From: Antispam <" + mail.config.Spam_Operator + ">\r\n");
    // The subject is handed over even when empty, so no "%1" of the template reaches the sender.
    AddTemplate(mail, *notice, "spamreply.txt", &message.m_strSubject);
    notice->AddText("\n");
    notice->FlushLines();
    return notice;
}

void SendVirusWarningToSender(const MailContext& mail, const cMessage& message, const NoticeRoute& route)
{
    SendAndDrop(mail, BuildVirusNotice(mail, message), message, NoticeKind::VirusWarning, route);
}

void SendSpamAutoReply(const MailContext& mail, const cMessage& message, const NoticeRoute& route)
{
    SendAndDrop(mail, BuildSpamNotice(mail, message), message, NoticeKind::SpamReply, route);
}

} // namespace kavrin::delivery
