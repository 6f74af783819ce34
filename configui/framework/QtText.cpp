// UTF-8 or Windows-1252 text to QString.
#include "configui/framework/QtText.h"

#include "core/textfile/CodePageText.h"

namespace kavrin::configui {

// Decodes the text as UTF-8 only when all of it is valid; a single invalid byte makes the whole
// text read as Windows-1252.
QString Qs(std::string_view text)
{
    if (kavrin::text::IsValidUtf8(text))
        return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    QString decoded;
    decoded.reserve(static_cast<qsizetype>(text.size()));
    // Where char is signed, byte 0xE4 would be -28 without the unsigned cast.
    for (const char byte : text)
        decoded.append(QChar(static_cast<char16_t>(kavrin::text::Windows1252ToCodePoint(static_cast<unsigned char>(byte)))));
    return decoded;
}

} // namespace kavrin::configui
