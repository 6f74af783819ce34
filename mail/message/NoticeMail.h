// The frame of the mails the service writes itself around a mail it
// attaches (the virus alert, the relay's bounce): the multipart/mixed head
// that opens the plain-text part, and the header of the part that holds the
// attached mail. Both in transmission form, each line ended by CR LF; the
// caller writes the text between them and the attached mail after them.
//
// The texts are UTF-8 (the German string table, and whatever a mail's
// subject brought): the text part says so, travels as 8bit, and the
// subject goes out as encoded words when it is not plain ASCII, so a mail
// client shows the umlauts as they are.
#pragma once

#include <string>

namespace kavrin {

std::string NoticeMailOpening(const std::string& to, const std::string& from, const std::string& dateLine,
                              const std::string& boundary, const std::string& subject);

std::string AttachedMailPartHead(const std::string& boundary, const std::string& fileName);

// The header lines (without line ends) that declare a UTF-8 plain text sent
// as 8bit, for a mail of a single text part.
inline constexpr const char* kMimeVersionLine = "MIME-Version: 1.0";
inline constexpr const char* kPlainTextUtf8Line = "Content-Type: text/plain; charset=utf-8";
inline constexpr const char* kEightBitLine = "Content-Transfer-Encoding: 8bit";

} // namespace kavrin
