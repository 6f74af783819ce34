// Byte-wise text helpers of the message code: the white-space trim of the
// header parser (blank, TAB, CR, LF, VT, FF) and plain searches. Case
// mapping is ASCII-only and comes from core/text/AsciiCase.h.
#pragma once

#include <string>
#include <string_view>

namespace kavrin::message_text {

inline bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

inline std::string_view Trim(std::string_view text)
{
    while (!text.empty() && IsSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

inline bool Contains(std::string_view text, std::string_view part)
{
    return text.find(part) != std::string_view::npos;
}

inline bool StartsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

// A header line that continues the field above it: it begins with a blank
// or TAB and holds more than white space (a blank line ends the header).
inline bool IsFoldedContinuation(std::string_view line)
{
    return !line.empty() && (line.front() == ' ' || line.front() == '\t') && !Trim(line).empty();
}

} // namespace kavrin::message_text
