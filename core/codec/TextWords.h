// Two small text helpers of the mail protocols: the second blank-separated
// word of a server reply (the status word of an IMAP tagged reply, the count
// of a POP3 "+OK" reply) and the removal of surrounding double quotes.
// White space means the C library's isspace set in the C locale.
#pragma once

#include <string>
#include <string_view>

// The second word of the text, words being separated by runs of blanks only
// (a tab or CR LF is part of a word); empty when there is none.
[[nodiscard]] std::string GetSecondWord(std::string_view text);

// The text trimmed at both ends; when it then begins and ends with a double
// quote, what lies between them (a lone double quote gives an empty text).
[[nodiscard]] std::string StripQuotes(std::string_view text);

namespace kavrin {

// The text without white space at either end.
[[nodiscard]] std::string TrimWhiteSpace(std::string_view text);

} // namespace kavrin
