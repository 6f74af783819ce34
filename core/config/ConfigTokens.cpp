// Token codec of the configuration text.
#include "core/config/ConfigTokens.h"

#include <climits>

namespace {

// Copies the text between hits into a fresh string, so replaced text is not searched again: with
// "?q" becoming "?", "?qq" gives "?q", not "?". The search string must not be empty, or the
// position would never advance.
void ReplaceAll(std::string& text, std::string_view from, std::string_view to)
{
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    for (;;) {
        const std::size_t hit = text.find(from, pos);
        if (hit == std::string::npos)
            break;
        out.append(text, pos, hit - pos);
        out.append(to);
        pos = hit + from.size();
    }
    // Every hit moves the position past zero, so zero means nothing was found and the text can
    // stay as it is.
    if (pos == 0)
        return;
    out.append(text, pos, std::string::npos);
    text = std::move(out);
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

} // namespace

std::string EscapeConfigToken(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == ';')
            out += "?s";
        else if (c == '?')
            out += "?q";
        else
            out += c;
    }
    return out;
}

std::string UnescapeConfigToken(std::string_view text)
{
    std::string out(text);
    if (out.find('?') == std::string::npos)
        return out;
    // The order matters: "?s" typed by a user is stored as "?qs". Undoing "?q" first would turn
    // that into "?s" and then wrongly into ";".
    ReplaceAll(out, "?s", ";");
    ReplaceAll(out, "?q", "?");
    return out;
}

// White space includes "\n", so a number still reads correctly when LineBreak has put a line end
// in front of it.
int ConfigTokenToInt(std::string_view token)
{
    std::size_t i = 0;
    while (i < token.size() && IsBlank(token[i]))
        ++i;
    bool negative = false;
    if (i < token.size() && (token[i] == '+' || token[i] == '-')) {
        negative = token[i] == '-';
        ++i;
    }
    long long value = 0;
    for (; i < token.size() && token[i] >= '0' && token[i] <= '9'; ++i) {
        value = value * 10 + (token[i] - '0');
        // One above INT_MAX is kept so that "-2147483648" comes out exact; without a minus sign
        // the same digits end as INT_MAX.
        if (value > static_cast<long long>(INT_MAX) + 1)
            value = static_cast<long long>(INT_MAX) + 1; // saturate; keep scanning
    }
    if (negative)
        value = -value;
    if (value > INT_MAX)
        value = INT_MAX;
    return static_cast<int>(value);
}

std::string TakeConfigToken(std::string& text)
{
    const std::size_t end = text.find(';');
    std::string token;
    if (end == std::string::npos) {
        token = UnescapeConfigToken(text);
        text.clear();
    } else {
        // The cut comes before unescaping, since a raw ";" can only be a separator: "a?sb;7;"
        // yields "a;b" and leaves "7;".
        token = UnescapeConfigToken(std::string_view(text).substr(0, end));
        text.erase(0, end + 1);
    }
    return token;
}

int TakeConfigInt(std::string& text) { return ConfigTokenToInt(TakeConfigToken(text)); }

bool TakeConfigBool(std::string& text) { return TakeConfigInt(text) != 0; }

// Returns a view into the caller's buffer, which must outlive the reader. An empty token (";") is
// valid and does not set the ran-out flag.
std::string_view ConfigTokenReader::TakeRaw()
{
    if (m_rest.empty()) {
        m_ranOut = true;
        return {};
    }
    const std::size_t end = m_rest.find(';');
    std::string_view token;
    if (end == std::string_view::npos) {
        // The writer ends every token with ";": a token without one was cut.
        token = m_rest;
        m_rest = {};
        m_ranOut = true;
    } else {
        token = m_rest.substr(0, end);
        m_rest.remove_prefix(end + 1);
    }
    return token;
}

std::string ConfigTokenReader::Token() { return UnescapeConfigToken(TakeRaw()); }

int ConfigTokenReader::Int() { return ConfigTokenToInt(TakeRaw()); }

int ConfigTokenReader::Count()
{
    const int n = Int();
    return n < 0 ? 0 : n;
}

void ConfigTokenWriter::String(std::string_view text)
{
    m_text += EscapeConfigToken(text);
    m_text += ';';
}

void ConfigTokenWriter::Int(std::int64_t number)
{
    m_text += std::to_string(number);
    m_text += ';';
}
