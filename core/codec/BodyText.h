// A body part's text as a reader sees it: its transfer encoding
// (quoted-printable or base64, named in any case) undone and its bytes
// turned into UTF-8 from the part's charset (CharsetTextAsUtf8: a charset
// not known here, or none, reads as UTF-8 when valid, else Windows-1252).
// Any other transfer encoding (7bit, 8bit, binary, none) leaves the bytes
// as they are. Lenient as a reader is: base64 that does not decode is
// taken as it stands. The word lists search this text; the mail's bytes
// are never changed by it.
#pragma once

#include <string>
#include <string_view>

namespace kavrin {

// text: the part's body lines, each ended by CR LF.
[[nodiscard]] std::string BodyTextAsUtf8(std::string_view text, std::string_view transferEncoding,
                                         std::string_view charset);

} // namespace kavrin
