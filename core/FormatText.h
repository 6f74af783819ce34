// Type-safe printf-style formatting.
//
// FormatText and FormatResourceMessage take their arguments as typed values and
// interpret the format themselves, so a wrong argument type can never read
// garbage and no caller's text is ever used as a format string unless it is
// passed as the format on purpose. Supported conversions: %d %i %u %x %X %c %s
// %% %o %e %f %g (and upper-case forms) with the flags "-+ 0#", width,
// precision and the length modifiers l, ll, h, I64 (ignored: every integer
// is 64-bit here). A conversion that is none of these is copied as written
// and takes no argument; widths and precisions are capped, so no format text
// can make the result huge.
//
// Two flavours of result:
//  - FormatText / FormatResourceMessage: texts for the log and message boxes,
//    cut after 1023 bytes like the design's fixed buffer (and at the first
//    zero byte), never inside a UTF-8 character;
//  - FormatComposed: composed data (configuration text, CSV rows, file
//    names) that must never be cut.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kavrin {

// One formatting argument. Integers of every width widen to 64 bits;
// strings are held as views (the caller's objects outlive the call).
class FormatArg {
public:
    template <typename T>
        requires std::is_integral_v<T>
    FormatArg(T v) // NOLINT: implicit by design
    {
        if constexpr (std::is_same_v<T, char>)
            m_value = static_cast<int64_t>(static_cast<unsigned char>(v));
        else if constexpr (std::is_signed_v<T>)
            m_value = static_cast<int64_t>(v);
        else
            m_value = static_cast<uint64_t>(v);
    }
    template <typename E>
        requires std::is_enum_v<E>
    FormatArg(E v) : FormatArg(static_cast<std::underlying_type_t<E>>(v)) {}
    FormatArg(double v) : m_value(v) {}
    FormatArg(const char* s) : m_value(std::string_view(s ? s : "(null)")) {}
    FormatArg(const std::string& s) : m_value(std::string_view(s)) {}
    FormatArg(std::string_view s) : m_value(s) {}

    using Value = std::variant<int64_t, uint64_t, double, std::string_view>;
    const Value& value() const { return m_value; }

private:
    Value m_value;
};

// The whole formatted text, never cut.
std::string FormatComposedArgs(std::string_view format, std::initializer_list<FormatArg> args);

// The formatted text cut after 1023 bytes (never inside a UTF-8 character).
std::string FormatTextArgs(std::string_view format, std::initializer_list<FormatArg> args);

constexpr std::size_t kMaxFormattedText = 1023;

} // namespace kavrin

template <typename... Args>
std::string FormatText(std::string_view format, const Args&... args)
{
    return kavrin::FormatTextArgs(format, {kavrin::FormatArg(args)...});
}

// A null format text gives an empty string, whatever the arguments.
template <typename... Args>
std::string FormatText(const char* format, const Args&... args)
{
    return format ? kavrin::FormatTextArgs(format, {kavrin::FormatArg(args)...}) : std::string();
}

template <typename... Args>
std::string FormatComposed(std::string_view format, const Args&... args)
{
    return kavrin::FormatComposedArgs(format, {kavrin::FormatArg(args)...});
}

template <typename... Args>
std::string FormatComposed(const char* format, const Args&... args)
{
    return format ? kavrin::FormatComposedArgs(format, {kavrin::FormatArg(args)...}) : std::string();
}
