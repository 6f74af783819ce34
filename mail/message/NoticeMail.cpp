// The multipart frame shared by the alert and bounce mails.
#include "mail/message/NoticeMail.h"

namespace kavrin {

std::string NoticeMailOpening(const std::string& to, const std::string& from, const std::string& dateLine,
                              const std::string& boundary, const std::string& subject)
{
    std::string head;
    const auto line = [&head](const std::string& text) { head += text + "\r\n"; };
    line("To: " + to);
    line("From: " + from);
    head += dateLine;
    line("MIME-Version: 1.0");
    line("Content-Type: Multipart/Mixed;");
    line("  boundary=\"" + boundary + "\"");
    line("Subject: " + subject);
    line("");
    line("This is a multi-part message in MIME format.");
    line("");
    line("--" + boundary);
    line("Content-Type: text/plain;");
    line("Content-Transfer-Encoding: 7bit");
    line("");
    return head;
}

std::string AttachedMailPartHead(const std::string& boundary, const std::string& fileName)
{
    std::string head;
    const auto line = [&head](const std::string& text) { head += text + "\r\n"; };
    line("--" + boundary);
    line("Content-Type: message/rfc822;");
    line("\tname=\"" + fileName + "\"");
    line("Content-Transfer-Encoding: 7bit");
    line("Content-Disposition: attachment;");
    line("\tfilename=\"" + fileName + "\"");
    line("");
    return head;
}

} // namespace kavrin
