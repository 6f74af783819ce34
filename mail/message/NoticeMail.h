// The frame of the mails the service writes itself around a mail it
// attaches (the virus alert, the relay's bounce): the multipart/mixed head
// that opens the plain-text part, and the header of the part that holds the
// attached mail. Both in transmission form, each line ended by CR LF; the
// caller writes the text between them and the attached mail after them.
#pragma once

#include <string>

namespace kavrin {

std::string NoticeMailOpening(const std::string& to, const std::string& from, const std::string& dateLine,
                              const std::string& boundary, const std::string& subject);

std::string AttachedMailPartHead(const std::string& boundary, const std::string& fileName);

} // namespace kavrin
