// Header texts as a reader sees them: encoded words (=?charset?Q?...?= and
// =?charset?B?...?=) decoded, and everything turned into UTF-8. Charsets
// known here: UTF-8, US-ASCII, ISO-8859-1, ISO-8859-15 and Windows-1252
// (any case); an encoded word of another charset, or one that does not
// decode, stays as it is. Blanks between two adjacent encoded words vanish,
// as the encoding asks. Raw 8-bit text outside encoded words is taken as
// UTF-8 when it is valid UTF-8, else as Windows-1252.
//
// EncodeHeaderWords goes the other way for the mails this program writes: a
// text with bytes beyond ASCII becomes UTF-8 encoded words of the Q form.
#pragma once

#include <string>
#include <string_view>

namespace kavrin {

[[nodiscard]] std::string DecodeEncodedWords(std::string_view text);

// 8-bit text as UTF-8: unchanged when it is valid UTF-8, else read as
// Windows-1252. Encoded words are left as they are.
[[nodiscard]] std::string TextAsUtf8(std::string_view text);

// Bytes in the named charset (one of those known above, any case) as UTF-8;
// a charset not known here, or none, reads as TextAsUtf8 does.
[[nodiscard]] std::string CharsetTextAsUtf8(std::string_view bytes, std::string_view charset);

// A header value, UTF-8: unchanged when it is plain ASCII, else encoded
// words ("=?UTF-8?Q?...?="), each at most 75 characters, separated by a
// blank. No line breaks are inserted.
[[nodiscard]] std::string EncodeHeaderWords(std::string_view text);

} // namespace kavrin
