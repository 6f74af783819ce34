#include "core/FormatText.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace kavrin {
namespace {

// A format text may come from outside (AssignFormatted): a width or
// precision beyond this cannot blow the result up or overflow the parse.
constexpr int kMaxFieldWidth = 4096;

bool IsConversion(char c)
{
    switch (c) {
    case 'd': case 'i': case 'u': case 'x': case 'X': case 'o': case 'c': case 's':
    case 'f': case 'F': case 'e': case 'E': case 'g': case 'G':
        return true;
    default:
        return false;
    }
}

bool IsFlag(char c)
{
    return c == '-' || c == '+' || c == ' ' || c == '0' || c == '#';
}

struct Spec {
    std::string flags;
    int width = -1;
    int precision = -1;
    char conversion = 0;
};

// Parses one conversion after '%'; returns the position after it, or npos
// when the format ends inside the conversion.
std::size_t ParseSpec(std::string_view f, std::size_t i, Spec& spec)
{
    while (i < f.size() && IsFlag(f[i]))
        spec.flags += f[i++];
    if (i < f.size() && f[i] >= '0' && f[i] <= '9') {
        spec.width = 0;
        while (i < f.size() && f[i] >= '0' && f[i] <= '9')
            spec.width = std::min(spec.width * 10 + (f[i++] - '0'), kMaxFieldWidth);
    }
    if (i < f.size() && f[i] == '.') {
        ++i;
        spec.precision = 0;
        while (i < f.size() && f[i] >= '0' && f[i] <= '9')
            spec.precision = std::min(spec.precision * 10 + (f[i++] - '0'), kMaxFieldWidth);
    }
    // Length modifiers carry no meaning: every integer argument is 64-bit.
    while (i < f.size()) {
        if (f[i] == 'l' || f[i] == 'h' || f[i] == 'L' || f[i] == 'q' || f[i] == 'z' || f[i] == 'j')
            ++i;
        else if (f.substr(i, 3) == "I64")
            i += 3;
        else
            break;
    }
    if (i >= f.size())
        return std::string_view::npos;
    spec.conversion = f[i];
    return i + 1;
}

// An integer conversion with no flags but "0" and "-" and its number: what
// snprintf would write, appended here without it. The log texts and date
// stamps are made of such, and the service writes a few dozen log lines for
// every mail. False (nothing appended) for any other conversion.
bool AppendPlainInteger(const Spec& spec, int64_t asSigned, uint64_t asUnsigned, std::string& out)
{
    if (spec.flags.find_first_not_of("0-") != std::string::npos)
        return false;
    int base = 10;
    bool negative = false;
    uint64_t magnitude = asUnsigned;
    switch (spec.conversion) {
    case 'd':
    case 'i':
        negative = asSigned < 0;
        magnitude = negative ? 0 - asUnsigned : asUnsigned;
        break;
    case 'u': break;
    case 'x': base = 16; break;
    case 'o': base = 8; break;
    default: return false;
    }
    // 24 places hold every 64-bit value in base 8 and up.
    char digits[24];
    const char* const end = std::to_chars(digits, digits + sizeof digits, magnitude, base).ptr;
    std::size_t count = static_cast<std::size_t>(end - digits);
    // A precision of 0 writes no digit for the value 0.
    if (spec.precision == 0 && magnitude == 0)
        count = 0;
    const std::size_t precision = spec.precision > 0 ? static_cast<std::size_t>(spec.precision) : 0;
    std::size_t zeros = precision > count ? precision - count : 0;
    const std::size_t used = (negative ? 1 : 0) + zeros + count;
    const std::size_t width = spec.width > 0 ? static_cast<std::size_t>(spec.width) : 0;
    std::size_t padding = width > used ? width - used : 0;
    const bool left = spec.flags.find('-') != std::string::npos;
    // "0" pads with zeros after the sign, unless a precision or "-" is given.
    if (!left && spec.precision < 0 && spec.flags.find('0') != std::string::npos) {
        zeros += padding;
        padding = 0;
    }
    out.reserve(out.size() + used + padding + zeros);
    if (!left)
        out.append(padding, ' ');
    if (negative)
        out += '-';
    out.append(zeros, '0');
    out.append(digits, count);
    if (left)
        out.append(padding, ' ');
    return true;
}

std::string FormatOne(const Spec& spec, const FormatArg::Value& value)
{
    // The conversion itself is delegated to snprintf with a format that we
    // build here from checked parts, and an argument of the matching type.
    std::string fmt = "%" + spec.flags;
    if (spec.width >= 0)
        fmt += std::to_string(spec.width);
    if (spec.precision >= 0)
        fmt += "." + std::to_string(spec.precision);

    auto run = [](const std::string& f, auto arg) {
        const int n = std::snprintf(nullptr, 0, f.c_str(), arg);
        std::string out(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
        if (n > 0)
            std::snprintf(out.data(), out.size() + 1, f.c_str(), arg);
        return out;
    };

    int64_t asSigned = 0;
    uint64_t asUnsigned = 0;
    bool isNumber = true;
    std::string_view text;
    if (auto p = std::get_if<int64_t>(&value)) {
        asSigned = *p;
        asUnsigned = static_cast<uint64_t>(*p);
    } else if (auto q = std::get_if<uint64_t>(&value)) {
        asUnsigned = *q;
        asSigned = static_cast<int64_t>(*q);
    } else if (auto d = std::get_if<double>(&value)) {
        asSigned = static_cast<int64_t>(*d);
        asUnsigned = static_cast<uint64_t>(asSigned);
        if (std::string_view("fFeEgG").find(spec.conversion) != std::string_view::npos)
            return run(fmt + spec.conversion, *d);
    } else {
        isNumber = false;
        text = std::get<std::string_view>(value);
    }

    switch (spec.conversion) {
    case 'd':
    case 'i':
        if (!isNumber)
            return run(fmt + "s", std::string(text).c_str());
        return run(fmt + "lld", static_cast<long long>(asSigned));
    case 'u':
    case 'x':
    case 'X':
    case 'o':
        if (!isNumber)
            return run(fmt + "s", std::string(text).c_str());
        return run(fmt + "ll" + spec.conversion, static_cast<unsigned long long>(asUnsigned));
    case 'c':
        if (!isNumber)
            return run(fmt + "s", std::string(text.substr(0, 1)).c_str());
        return run(fmt + "c", static_cast<int>(asUnsigned & 0xFF));
    case 'f':
    case 'F':
    case 'g':
    case 'G':
    case 'e':
    case 'E':
        if (!isNumber)
            return run(fmt + "s", std::string(text).c_str());
        return run(fmt + spec.conversion, static_cast<double>(asSigned));
    case 's':
    default:
        if (isNumber)
            return run(fmt + "s", std::to_string(asSigned).c_str());
        {
            // %s with embedded NULs or huge texts: format width/precision by hand.
            std::string s(text);
            if (spec.precision >= 0 && s.size() > static_cast<std::size_t>(spec.precision))
                s.resize(static_cast<std::size_t>(spec.precision));
            if (spec.width > 0 && s.size() < static_cast<std::size_t>(spec.width)) {
                const std::string pad(static_cast<std::size_t>(spec.width) - s.size(), ' ');
                s = spec.flags.find('-') != std::string::npos ? s + pad : pad + s;
            }
            return s;
        }
    }
}

// Appends one conversion of an argument. A text for a plain "%s" and an
// integer that AppendPlainInteger writes (nearly every argument of a log
// text) go straight into `out`; the rest is FormatOne's.
void AppendOne(std::string& out, const Spec& spec, const FormatArg::Value& value)
{
    if (const auto* text = std::get_if<std::string_view>(&value)) {
        if (spec.conversion == 's' && spec.width < 0 && spec.precision < 0) {
            out.append(*text);
            return;
        }
    } else if (const auto* p = std::get_if<int64_t>(&value)) {
        if (AppendPlainInteger(spec, *p, static_cast<uint64_t>(*p), out))
            return;
    } else if (const auto* q = std::get_if<uint64_t>(&value)) {
        if (AppendPlainInteger(spec, static_cast<int64_t>(*q), *q, out))
            return;
    }
    out += FormatOne(spec, value);
}

// Removes the start of a UTF-8 character that the cut left incomplete at the
// end, so that a cut log line stays valid UTF-8.
void DropCutCharacter(std::string& text)
{
    std::size_t continuation = 0;
    std::size_t i = text.size();
    while (i > 0 && continuation < 3 && (static_cast<unsigned char>(text[i - 1]) & 0xC0) == 0x80) {
        --i;
        ++continuation;
    }
    if (i == 0)
        return;
    const auto lead = static_cast<unsigned char>(text[i - 1]);
    const std::size_t length = (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
    if (length > continuation + 1)
        text.resize(i - 1);
}

// A bare "%s" of a text, "%d" or "%i" of a signed and "%u" of an unsigned
// integer, the conversions of nearly every log text, appended without a
// look at flags, width and precision (there are none); false (nothing
// appended) for anything else.
bool AppendBare(std::string& out, char conversion, const FormatArg::Value& value)
{
    if (conversion == 's') {
        const auto* text = std::get_if<std::string_view>(&value);
        if (text)
            out.append(*text);
        return text != nullptr;
    }
    char digits[24];
    const char* end = nullptr;
    if (const auto* p = std::get_if<int64_t>(&value); p && (conversion == 'd' || conversion == 'i'))
        end = std::to_chars(digits, digits + sizeof digits, *p).ptr;
    else if (const auto* q = std::get_if<uint64_t>(&value); q && conversion == 'u')
        end = std::to_chars(digits, digits + sizeof digits, *q).ptr;
    if (!end)
        return false;
    out.append(digits, static_cast<std::size_t>(end - digits));
    return true;
}

// Room for the result of most formats at once: the format, every text
// argument and a number's digits.
std::size_t ExpectedSize(std::string_view format, std::initializer_list<FormatArg> args)
{
    std::size_t size = format.size();
    for (const FormatArg& arg : args) {
        const auto* text = std::get_if<std::string_view>(&arg.value());
        size += text ? text->size() : 20;
    }
    return size;
}

} // namespace

std::string FormatComposedArgs(std::string_view format, std::initializer_list<FormatArg> args)
{
    std::string out;
    out.reserve(ExpectedSize(format, args));
    std::size_t next = 0;
    for (std::size_t i = 0; i < format.size();) {
        if (format[i] != '%') {
            const std::size_t percent = std::min(format.find('%', i), format.size());
            out.append(format.substr(i, percent - i));
            i = percent;
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == '%') {
            out += '%';
            i += 2;
            continue;
        }
        if (i + 1 < format.size() && next < args.size() && AppendBare(out, format[i + 1], args.begin()[next].value())) {
            ++next;
            i += 2;
            continue;
        }
        Spec spec;
        const std::size_t end = ParseSpec(format, i + 1, spec);
        if (end == std::string_view::npos) {
            out.append(format.substr(i));
            break;
        }
        if (!IsConversion(spec.conversion)) {
            // Not a conversion we know: shown as written, no argument taken.
            out.append(format.substr(i, end - i));
            i = end;
            continue;
        }
        if (next < args.size())
            AppendOne(out, spec, args.begin()[next++].value());
        // A conversion without an argument formats as nothing rather than
        // reading memory that is not there.
        i = end;
    }
    return out;
}

std::string FormatTextArgs(std::string_view format, std::initializer_list<FormatArg> args)
{
    std::string out = FormatComposedArgs(format, args);
    if (out.size() > kMaxFormattedText) {
        out.resize(kMaxFormattedText);
        DropCutCharacter(out);
    }
    // The design's buffer ends at the first zero byte.
    if (const auto nul = out.find('\0'); nul != std::string::npos)
        out.resize(nul);
    return out;
}

} // namespace kavrin
