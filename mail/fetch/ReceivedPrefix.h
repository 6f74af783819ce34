// The first-line fix-up of a fetched mail: a first line that is no header
// field (a mailbox-file "From " line, a bare text, or a line whose name part
// holds characters no field name has) becomes a Received header field, so
// the message file always starts with a header the delivery can send.
#pragma once

#include <string>
#include <string_view>

namespace kavrin {

// True when the first line needs the prefix: it holds no ":", or the text
// before its first ":" holds a ";", a blank, a "." or a ",".
[[nodiscard]] bool NeedsReceivedPrefix(std::string_view firstLine);

// The first line as it is to be stored: with "Received: " in front when
// NeedsReceivedPrefix says so, else unchanged.
[[nodiscard]] std::string FixFirstLine(std::string_view firstLine);

} // namespace kavrin
