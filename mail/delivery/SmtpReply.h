// Reading one SMTP reply from a line socket, multi-line replies included:
// the lines of a reply series ("250-..." up to "250 ...") are read together
// and joined, each keeping its line end, so no continuation line is ever
// taken for the reply to the next command. ReplyForLog gives the text that
// goes into log lines and failure texts: each line without control bytes,
// the lines joined by one blank.
#pragma once

#include <string>
#include <string_view>

class ccAbstractSocket;

namespace kavrin::delivery {

// The whole reply; "" when the wait was aborted. Throws what the socket
// throws (time-out, closed connection).
[[nodiscard]] std::string ReadSmtpReply(ccAbstractSocket& socket);

[[nodiscard]] std::string ReplyForLog(std::string_view reply);

// The reply as received, for a log line that has to show exactly what the
// server said: its last line end dropped, every other control character
// (the line ends of a multi-line reply included) in its visible form, so
// it stays one line.
[[nodiscard]] std::string ReplyVisible(std::string_view reply);

} // namespace kavrin::delivery
