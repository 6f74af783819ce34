// Body parts decoded for the word lists.
#include "core/codec/BodyText.h"

#include "core/codec/Base64.h"
#include "core/codec/EncodedWords.h"
#include "core/codec/TransferDecoding.h"
#include "core/text/AsciiCase.h"

#include <cstdint>
#include <vector>

namespace kavrin {

namespace {

// The view borrows the vector's memory and is valid only while the vector lives unchanged.
std::string_view AsText(const std::vector<std::uint8_t>& bytes)
{
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

} // namespace

std::string BodyTextAsUtf8(std::string_view text, std::string_view transferEncoding, std::string_view charset)
{
    const std::string encoding = LowerAscii(transferEncoding);
    std::vector<std::uint8_t> bytes;
    // The decoder's verdict is dropped here, so whatever bytes it delivered go on to the charset
    // step.
    if (encoding == "quoted-printable") {
        (void)DecodeQuotedPrintable(text, bytes);
        return CharsetTextAsUtf8(AsText(bytes), charset);
    }
    // Malformed base64 falls through to the last line, which converts the text as it came, not the
    // partial bytes.
    if (encoding == "base64" && DecodeBase64(text, bytes))
        return CharsetTextAsUtf8(AsText(bytes), charset);
    return CharsetTextAsUtf8(text, charset);
}

} // namespace kavrin
