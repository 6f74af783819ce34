#include "mail/delivery/SenderNotices.h"

#include "core/FormatResourceMessage.h"
#include "core/address/AddressScan.h"
#include "core/ccException.h"
#include "core/datefile/DateText.h"
#include "mail/MailProcessor.h"
#include "mail/delivery/DeliveryConstants.h"
#include "mail/delivery/ReplyClassification.h"
#include "mail/delivery/SmtpReply.h"
#include "mail/delivery/SocketTuning.h"
#include "mail/message/cMessage.h"
#include "net/ccSocket.h"
#include "net/mx/MailExchanger.h"
#include "platform/pump/SocketEvents.h"

#include <fstream>

namespace kavrin::delivery {

namespace {

enum class NoticeKind { VirusWarning, SpamReply };

// The template's lines, each followed by "\n", and one more "\n" for the
// read at the end of the file; "%1" replaced when a subject is given.
void AddTemplate(const MailProcessor& app, cMessage& notice, const std::string& fileName, const std::string* subject)
{
    std::ifstream in(fileName, std::ios::binary);
    if (!in) {
        app.WriteLog("Could not open " + fileName + " file");
        return;
    }
    std::string line;
    bool first = true;
    while (std::getline(in, line)) {
        if (first && line.compare(0, 3, "\xEF\xBB\xBF") == 0)
            line.erase(0, 3);
        first = false;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (subject)
            for (std::size_t at = 0; (at = line.find("%1", at)) != std::string::npos; at += subject->size())
                line.replace(at, 2, *subject);
        notice.AddText(line + "\n");
    }
    notice.AddText("\n");
}

std::string Expect(ccSocket& socket, const std::string& line, int code, int failureText)
{
    (void)socket.SendLine(line);
    const std::string reply = ReadSmtpReply(socket);
    if (ReplyCode(reply) != code)
        throw ccException(FormatResourceMessage(failureText, ReplyForLog(reply)));
    return reply;
}

void SendNotice(MailProcessor& app, cMessage& notice, const cMessage& message, NoticeKind kind,
                const NoticeRoute& route)
{
    const bool discard = kind == NoticeKind::VirusWarning;
    const std::string& rule = app.Internal_source_IP;
    const char* bind = nullptr;
    if (rule == "Automatic")
        bind = app.InternalAddressInUse.empty() ? nullptr : app.InternalAddressInUse.c_str();
    else if (rule != "Default")
        bind = rule.c_str();

    app.WriteLog(FormatResourceMessage(kind == NoticeKind::VirusWarning ? TextId::WarningVirusSender : TextId::SendingSpamAutoReply));
    const std::string envelopeSender; // a notice has no envelope sender
    for (const auto& address : ExtractAddresses(message.m_strFrom)) {
        // Every address gets a connection of its own.
        ccSocket socket;
        socket.m_pLog = app.m_pLog;
        socket.m_nTimeout = kReplyTimeoutSeconds;
        try {
            if (socket.Create(0, SOCK_STREAM, FD_ALL_EVENTS, bind))
                SendCommandsAtOnce(socket);
            const std::string host = route.findExchanger ? route.findExchanger(ExtractFirstDomain(address)) : "";
            (void)socket.ConnectAndWait(host, route.port);
            const std::string greeting = ReadSmtpReply(socket);
            if (ReplyCode(greeting) != 220)
                throw ccException(FormatResourceMessage(TextId::ExchangeNotAnswering, ReplyForLog(greeting)));
            if (discard)
                (void)socket.DiscardLines();
            (void)Expect(socket, std::string("HELO ") + kHeloDomain + "\r\n", 250, TextId::ExchangeHeloRejected);
            app.WriteLog(FormatResourceMessage(TextId::DeliveringMailFrom, envelopeSender));
            if (discard)
                (void)socket.DiscardLines();
            (void)Expect(socket, "MAIL FROM: <" + envelopeSender + ">\r\n", 250, TextId::ExchangeSenderRejected);
            if (discard)
                (void)socket.DiscardLines();
            (void)socket.SendLine("RCPT TO: <" + address + ">\r\n");
            const std::string rcpt = ReadSmtpReply(socket);
            app.WriteLog(FormatResourceMessage(TextId::ForwardingTo, address));
            if (ReplyCode(rcpt) != 250)
                throw ccException(FormatResourceMessage(TextId::ExchangeRecipientRejected, ReplyForLog(rcpt)));
            if (discard)
                (void)socket.DiscardLines();
            (void)Expect(socket, "DATA\r\n", 354, TextId::ExchangeDataRejected);
            {
                CorkedData cork(socket);
                notice.SendBody(socket);
            }
            socket.m_nTimeout = static_cast<int>(notice.GetSize() / 3000) + app.Timeout;
            const std::string end = ReadSmtpReply(socket);
            socket.m_nTimeout = kReplyTimeoutSeconds;
            if (ReplyCode(end) != 250)
                throw ccException(FormatResourceMessage(TextId::ExchangeEndOfDataRejected, ReplyForLog(end)));
            (void)socket.SendLine("QUIT\r\n");
            socket.Close();
        } catch (const ccException& e) {
            const std::string text = FormatResourceMessage(TextId::ExchangeTransferFailed) + e.GetReason();
            app.WriteLog(text);
            app.WriteEventWarningIfEnabled(text);
            socket.Close();
            break;
        }
    }
}

std::unique_ptr<cMessage> NewNotice(const cMessage& message, const std::string& fromLine)
{
    auto notice = std::make_unique<cMessage>();
    notice->AddText("To: " + message.m_strFrom + "\r\n");
    notice->AddText(fromLine);
    notice->AddText(::FormatDateHeader());
    return notice;
}

// Sends a notice and removes its file, whatever happens.
void SendAndDrop(MailProcessor& app, std::unique_ptr<cMessage> notice, const cMessage& message, NoticeKind kind,
                 const NoticeRoute& route)
{
    struct Drop {
        cMessage& notice;
        ~Drop() { notice.RemoveFile(); }
    } drop{*notice};
    SendNotice(app, *notice, message, kind, route);
}

} // namespace

NoticeRoute MailExchangerRoute(const MailProcessor& app)
{
    NoticeRoute route;
    route.findExchanger = [&app](const std::string& domain) {
        return FindMailExchanger(domain, app.External_source_IP, app.m_pLog);
    };
    return route;
}

std::unique_ptr<cMessage> BuildVirusNotice(const MailProcessor& app, const cMessage& message)
{
    auto notice = NewNotice(message, "From: Kavrin Virus Detection <" + app.Virus_Operator + ">\r\n");
    AddTemplate(app, *notice, "avwarn.txt", nullptr);
    notice->AddText("\n");
    notice->AddText("From:      " + message.m_strFrom + "\r\n");
    notice->AddText("To:        " + message.m_strTo + "\r\n");
    notice->AddText("Subject:   " + message.m_strSubject + "\r\n");
    notice->AddText("Virusname: " + message.m_strVirusName + "\r\n");
    notice->FlushLines();
    return notice;
}

std::unique_ptr<cMessage> BuildSpamNotice(const MailProcessor& app, const cMessage& message)
{
    auto notice = NewNotice(message, "From: Antispam <" + app.Spam_Operator + ">\r\n");
    AddTemplate(app, *notice, "spamreply.txt", &message.m_strSubject);
    notice->AddText("\n");
    notice->FlushLines();
    return notice;
}

void SendVirusWarningToSender(MailProcessor& app, const cMessage& message, const NoticeRoute& route)
{
    SendAndDrop(app, BuildVirusNotice(app, message), message, NoticeKind::VirusWarning, route);
}

void SendSpamAutoReply(MailProcessor& app, const cMessage& message, const NoticeRoute& route)
{
    SendAndDrop(app, BuildSpamNotice(app, message), message, NoticeKind::SpamReply, route);
}

} // namespace kavrin::delivery

void MailProcessor::SendVirusWarningToSender(const cMessage& message)
{
    kavrin::delivery::SendVirusWarningToSender(*this, message, kavrin::delivery::MailExchangerRoute(*this));
}

void MailProcessor::SendSpamAutoReply(const cMessage& message)
{
    kavrin::delivery::SendSpamAutoReply(*this, message, kavrin::delivery::MailExchangerRoute(*this));
}
