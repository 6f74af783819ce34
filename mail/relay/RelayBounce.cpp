/*
 * Composes the bounce head as one string, then has the message wrap its own file in it; the fields
 * change only after that rewrite returns, so a throw leaves them untouched.
 */
#include "mail/relay/RelayBounce.h"

#include "core/datefile/DateText.h"
#include "mail/message/NoticeMail.h"
#include "mail/message/cMessage.h"

namespace kavrin::relay {

std::string BounceHead(const std::string& postmaster, const std::string& dateLine, const std::string& boundary,
                       const std::string& lastError)
{
    std::string head = NoticeMailOpening(postmaster, "Kavrin outgoing SMTP<" + postmaster + ">", dateLine, boundary,
                                         "Could not send attached message");
    const auto line = [&head](const std::string& text) { head += text + "\r\n"; };
    // The 3 is literal text; a change to kAttemptsBeforeBounce needs this sentence changed too.
    line("The attached message could not be sent. The Kavrin SMTP service aborted sending of this message after 3 "
         "unsuccessful attempts.");
    line("");
    line("This was the error encountered last when sending the message:");
    line("");
    line(lastError);
    line("");
    head += AttachedMailPartHead(boundary, "errormail.eml");
    return head;
}

void TurnIntoBounce(cMessage& message, const std::string& postmaster)
{
    // Head and wrapping must share this one boundary, or mail readers cannot separate the parts.
    const std::string boundary = "------=_NextPart_" + NextMessageNumber();
    message.WrapAsAttachment(BounceHead(postmaster, ::FormatDateHeader(), boundary, message.m_strLastError),
                             boundary);
    message.m_bDistribute = false;
    message.m_strForwardTo = postmaster;
    message.m_nAttempts = 0;
    message.m_strLastError.clear();
    // Kind 0 fails the kind 1 tests in WalkQueue and Finish, so the bounce is neither relayed nor
    // bounced again.
    message.m_nKind = 0;
}

} // namespace kavrin::relay
