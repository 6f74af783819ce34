// The token codec of the configuration text: every token ends with ";",
// strings are escaped ";" -> "?s" and "?" -> "?q", numbers and flags are
// decimal. ConfigTokenReader walks a text without copying it and remembers
// whether a token was asked for after the text had run out, which is how a
// truncated text is told from a complete one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

std::string EscapeConfigToken(std::string_view text);
// Every "?s" becomes ";" first, then every "?q" becomes "?".
std::string UnescapeConfigToken(std::string_view text);

// Remove the first token from the front of text and return it unescaped:
// the part before the first ";" (the ";" is removed too), else the whole
// rest (text becomes empty).
std::string TakeConfigToken(std::string& text);
// The taken token as a decimal number: leading white space skipped, stops at
// the first non-digit, 0 without a number.
int TakeConfigInt(std::string& text);
bool TakeConfigBool(std::string& text);

// The number at the front of token as TakeConfigInt reads it.
int ConfigTokenToInt(std::string_view token);

class ConfigTokenReader {
public:
    explicit ConfigTokenReader(std::string_view text) : m_rest(text) {}

    std::string Token();
    int Int();
    bool Bool() { return Int() != 0; }
    // A count of list elements: negative numbers count as none.
    int Count();
    // A list: its count, then as many entries, each taken by readEntry;
    // stops early when the text runs out.
    template <typename ReadEntry>
    void ReadCountedList(ReadEntry readEntry)
    {
        const int count = Count();
        for (int i = 0; i < count && !RanOut(); ++i)
            readEntry();
    }

    // No text remains.
    bool AtEnd() const { return m_rest.empty(); }
    // A token was asked for when no text remained, or a token lacked its
    // ";" (the text was cut inside it).
    bool RanOut() const { return m_ranOut; }
    std::string_view Rest() const { return m_rest; }

private:
    std::string_view TakeRaw();

    std::string_view m_rest;
    bool m_ranOut = false;
};

class ConfigTokenWriter {
public:
    void String(std::string_view text);
    void Int(std::int64_t number);
    void Bool(bool flag) { Int(flag ? 1 : 0); }
    // A list: its count, then each entry as writeEntry puts it.
    template <typename List, typename WriteEntry>
    void WriteCountedList(const List& list, WriteEntry writeEntry)
    {
        Int(static_cast<std::int64_t>(list.size()));
        for (const auto& entry : list)
            writeEntry(entry);
    }
    void LineBreak() { m_text += '\n'; }

    const std::string& Text() const { return m_text; }
    std::string Take() { return std::move(m_text); }

private:
    std::string m_text;
};
