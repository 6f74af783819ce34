#include "mail/relay/RelayBounce.h"

#include "core/datefile/DateText.h"
#include "mail/message/cMessage.h"

namespace kavrin::relay {

std::string BounceHead(const std::string& postmaster, const std::string& dateLine, const std::string& boundary,
                       const std::string& lastError)
{
    std::string head;
    const auto line = [&head](const std::string& text) { head += text + "\r\n"; };
    line("To: " + postmaster);
    line("From: Kavrin outgoing SMTP<" + postmaster + ">");
    head += dateLine;
    line("MIME-Version: 1.0");
    line("Content-Type: Multipart/Mixed;");
    line("  boundary=\"" + boundary + "\"");
    line("Subject: Could not send attached message");
    line("");
    line("This is a multi-part message in MIME format.");
    line("");
    line("--" + boundary);
    line("Content-Type: text/plain;");
    line("Content-Transfer-Encoding: 7bit");
    line("");
    line("The attached message could not be sent. The Kavrin SMTP service aborted sending of this message after 3 "
         "unsuccessful attempts.");
    line("");
    line("This was the error encountered last when sending the message:");
    line("");
    line(lastError);
    line("");
    line("--" + boundary);
    line("Content-Type: message/rfc822;");
    line("\tname=\"errormail.eml\"");
    line("Content-Transfer-Encoding: 7bit");
    line("Content-Disposition: attachment;");
    line("\tfilename=\"errormail.eml\"");
    line("");
    return head;
}

void TurnIntoBounce(cMessage& message, const std::string& postmaster)
{
    const std::string boundary = "------=_NextPart_" + NextMessageNumber();
    message.WrapAsAttachment(BounceHead(postmaster, ::FormatDateHeader(), boundary, message.m_strLastError),
                             boundary);
    message.m_bDistribute = false;
    message.m_strForwardTo = postmaster;
    message.m_nAttempts = 0;
    message.m_strLastError.clear();
    message.m_nKind = 0;
}

} // namespace kavrin::relay
