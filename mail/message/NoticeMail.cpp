// The multipart frame shared by the alert and bounce mails.
#include "mail/message/NoticeMail.h"

#include "core/codec/EncodedWords.h"

namespace kavrin {

std::string NoticeMailOpening(const std::string& to, const std::string& from, const std::string& dateLine,
                              const std::string& boundary, const std::string& subject)
{
    std::string head;
    const auto line = [&head](const std::string& text) { head += text + "\r\n"; };
    line("To: " + to);
    line("From: " + from);
    // Added as it stands, unlike the other fields: dateLine must bring its own field name and CR
    // LF, or the MIME-Version field would run on in its line.
    head += dateLine;
    line(kMimeVersionLine);
    line("Content-Type: Multipart/Mixed;");
    line("  boundary=\"" + boundary + "\"");
    line("Subject: " + EncodeHeaderWords(subject));
    line("");
    line("This is a multi-part message in MIME format.");
    line("");
    line("--" + boundary);
    line(kPlainTextUtf8Line);
    line(kEightBitLine);
    line("");
    return head;
}

// The boundary must be the one given to NoticeMailOpening, and the text before this must end with
// a line end, since a delimiter counts only at the start of a line.
std::string AttachedMailPartHead(const std::string& boundary, const std::string& fileName)
{
    std::string head;
    const auto line = [&head](const std::string& text) { head += text + "\r\n"; };
    line("--" + boundary);
    line("Content-Type: message/rfc822;");
    line("\tname=\"" + fileName + "\"");
    // The attached mail is passed on as it came, 8-bit bytes and all.
    line(kEightBitLine);
    line("Content-Disposition: attachment;");
    line("\tfilename=\"" + fileName + "\"");
    // Ends the part's header, so the attached mail's own header lines become content of this part.
    line("");
    return head;
}

} // namespace kavrin
