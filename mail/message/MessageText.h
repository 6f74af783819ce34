// Byte-wise text helpers of the message code: ASCII-only case mapping (the
// locale never touches mail bytes) and the white-space trim of the header
// parser (blank, TAB, CR, LF, VT, FF).
#pragma once

#include <string>
#include <string_view>

namespace kavrin::message_text {

inline char LowerByte(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

inline char UpperByte(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

inline std::string Lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = LowerByte(c);
    return out;
}

inline std::string Upper(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = UpperByte(c);
    return out;
}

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

} // namespace kavrin::message_text
