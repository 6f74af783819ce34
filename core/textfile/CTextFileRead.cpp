// The text-file reader: byte-order mark detection, the block buffer, the
// decoders of the four encodings and the line cutting.
#include "core/textfile/CTextFileRead.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

static_assert(sizeof(wchar_t) == 4, "wide strings hold one code point per character");

CTextFileRead::CTextFileRead(const std::string& path) : CTextFileBase(TextEncoding::ANSI)
{
    Own(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    DetectEncoding();
}

CTextFileRead::CTextFileRead(int fd) : CTextFileBase(TextEncoding::ANSI)
{
    Borrow(fd);
    DetectEncoding();
}

void CTextFileRead::DetectEncoding()
{
    if (!IsOpen()) {
        m_atEnd = true;
        return;
    }
    // Gather the first three bytes (a pipe may hand them over one by one);
    // without a mark they stay in the buffer and are read as text.
    while (m_valid < 3) {
        const ssize_t n = ::read(m_fd, m_buffer.data() + m_valid, m_buffer.size() - m_valid);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        m_valid += static_cast<std::size_t>(n);
    }
    if (m_valid >= 2 && m_buffer[0] == 0xFF && m_buffer[1] == 0xFE) {
        m_encoding = TextEncoding::UTF16LE;
        m_index = 2;
    } else if (m_valid >= 2 && m_buffer[0] == 0xFE && m_buffer[1] == 0xFF) {
        m_encoding = TextEncoding::UTF16BE;
        m_index = 2;
    } else if (m_valid >= 3 && m_buffer[0] == 0xEF && m_buffer[1] == 0xBB && m_buffer[2] == 0xBF) {
        m_encoding = TextEncoding::UTF8;
        m_index = 3;
    }
}

bool CTextFileRead::FillBuffer()
{
    if (m_index < m_valid)
        return true;
    if (!IsOpen())
        return false;
    m_index = m_valid = 0;
    for (;;) {
        const ssize_t n = ::read(m_fd, m_buffer.data(), m_buffer.size());
        if (n > 0) {
            m_valid = static_cast<std::size_t>(n);
            return true;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return false; // the end, or a read error, which ends the text too
    }
}

bool CTextFileRead::PeekByte(unsigned char& byte)
{
    if (!FillBuffer())
        return false;
    byte = m_buffer[m_index];
    return true;
}

bool CTextFileRead::NextByte(unsigned char& byte)
{
    if (!PeekByte(byte))
        return false;
    ++m_index;
    return true;
}

bool CTextFileRead::NextUnit16(char32_t& unit)
{
    if (m_unitPending) {
        m_unitPending = false;
        unit = m_pendingUnit;
        return true;
    }
    unsigned char first = 0;
    unsigned char second = 0;
    // A lone last byte of an odd-length file ends the text.
    if (!NextByte(first) || !NextByte(second))
        return false;
    unit = m_encoding == TextEncoding::UTF16BE ? char32_t(first) << 8 | second : char32_t(second) << 8 | first;
    return true;
}

bool CTextFileRead::NextCharacter(char32_t& c)
{
    switch (m_encoding) {
    case TextEncoding::ANSI: {
        unsigned char byte = 0;
        if (!NextByte(byte))
            return false;
        c = byte;
        return true;
    }
    case TextEncoding::UTF8: {
        unsigned char lead = 0;
        if (!NextByte(lead))
            return false;
        c = kavrin::text::DecodeUtf8After(
            lead, [this](unsigned char& next) { return PeekByte(next); }, [this] { ++m_index; });
        if (c == kavrin::text::kMalformedUtf8)
            c = kReplacementCharacter;
        return true;
    }
    case TextEncoding::UTF16BE:
    case TextEncoding::UTF16LE: {
        if (!NextUnit16(c))
            return false;
        if (c >= 0xDC00 && c <= 0xDFFF) {
            c = kReplacementCharacter; // a low surrogate without its high one
        } else if (c >= 0xD800 && c <= 0xDBFF) {
            char32_t low = 0;
            if (!NextUnit16(low)) {
                c = kReplacementCharacter;
            } else if (low >= 0xDC00 && low <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            } else {
                // Not a pair: the unit read after it is a character of its own.
                c = kReplacementCharacter;
                m_pendingUnit = low;
                m_unitPending = true;
            }
        }
        return true;
    }
    }
    return false;
}

bool CTextFileRead::TakeCharacter(char32_t& c)
{
    if (m_pushedBack) {
        m_pushedBack = false;
        c = m_pushback;
        return true;
    }
    if (NextCharacter(c))
        return true;
    m_atEnd = true;
    return false;
}

void CTextFileRead::SkipLineBreak(const std::function<bool(char32_t&)>& take, char32_t& c, bool& have)
{
    // The break that ended the previous line: CR LF, a lone CR or a lone LF.
    if (m_firstLine) {
        m_firstLine = false;
    } else if (have && c == U'\r') {
        have = take(c);
        if (have && c == U'\n')
            have = take(c);
    } else if (have && c == U'\n') {
        have = take(c);
    }
}

template <class Append>
bool CTextFileRead::ReadUnitLine(Append&& append)
{
    if (m_atEnd)
        return false;
    const auto take = [this](char32_t& next) { return TakeCharacter(next); };
    char32_t c = 0;
    bool have = TakeCharacter(c);
    SkipLineBreak(take, c, have);
    const bool bigEndian = m_encoding == TextEncoding::UTF16BE;
    while (have && c != U'\r' && c != U'\n') {
        append(c);
        // The units of the buffer that stand for themselves, without the
        // way through a call per byte; a surrogate, a unit cut by the end
        // of the buffer and the line break take the way above.
        while (!m_unitPending && m_valid - m_index >= 2) {
            const unsigned char* const unit = m_buffer.data() + m_index;
            const char32_t u = bigEndian ? char32_t(unit[0]) << 8 | unit[1] : char32_t(unit[1]) << 8 | unit[0];
            if (u == U'\r' || u == U'\n' || (u >= 0xD800 && u <= 0xDFFF))
                break;
            append(u);
            m_index += 2;
        }
        have = TakeCharacter(c);
    }
    if (have) {
        m_pushback = c;
        m_pushedBack = true;
    }
    return true;
}

bool CTextFileRead::ReadByteLine(std::string& line)
{
    line.clear();
    if (m_atEnd)
        return false;
    // Only the break after the previous line can be pushed back here, and
    // a break is one byte in both byte encodings.
    const auto take = [this](char32_t& next) {
        if (m_pushedBack) {
            m_pushedBack = false;
            next = m_pushback;
            return true;
        }
        unsigned char byte = 0;
        if (!PeekByte(byte))
            return false;
        next = byte;
        ++m_index;
        return true;
    };
    char32_t c = 0;
    bool have = take(c);
    SkipLineBreak(take, c, have);
    if (!have) {
        m_atEnd = true;
        return true;
    }
    if (c == U'\r' || c == U'\n') {
        m_pushback = c;
        m_pushedBack = true;
        return true;
    }
    line.push_back(static_cast<char>(c));
    // The rest a block at a time, up to the next break.
    for (;;) {
        if (!FillBuffer()) {
            m_atEnd = true;
            return true;
        }
        const unsigned char* const begin = m_buffer.data() + m_index;
        const unsigned char* const end = m_buffer.data() + m_valid;
        const unsigned char* const stop =
            std::find_if(begin, end, [](unsigned char byte) { return byte == '\r' || byte == '\n'; });
        line.append(reinterpret_cast<const char*>(begin), static_cast<std::size_t>(stop - begin));
        m_index += static_cast<std::size_t>(stop - begin);
        if (stop != end) {
            m_pushback = *stop;
            m_pushedBack = true;
            ++m_index;
            return true;
        }
    }
}

bool CTextFileRead::ReadLine(std::string& line)
{
    if (m_encoding == TextEncoding::ANSI) {
        if (!ReadByteLine(line))
            return false;
        // The system's text is UTF-8; an ANSI line of another code page
        // becomes UTF-8 here. Other code pages take the bytes as they are.
        if (m_codePage == CP_ACP && !kavrin::text::IsValidUtf8(line)) {
            std::wstring wide;
            ToWideText(line, wide, CP_WINDOWS_1252);
            ToCodePageText(wide, line, CP_ACP, nullptr, m_replacement);
        }
        return true;
    }
    if (m_encoding == TextEncoding::UTF8) {
        if (!ReadByteLine(line))
            return false;
        // Well-formed UTF-8 for a UTF-8 string is the line itself.
        if ((m_codePage == CP_ACP || m_codePage == CP_UTF8) && kavrin::text::IsValidUtf8(line))
            return true;
        std::wstring wide;
        ToWideText(line, wide, CP_UTF8);
        ToCodePageText(wide, line, m_codePage, &m_conversionLost, m_replacement);
        return true;
    }
    line.clear();
    return ReadUnitLine([this, &line](char32_t c) {
        if (c < 0x80) // the same byte in every code page known here
            line.push_back(static_cast<char>(c));
        else
            AppendInCodePage(line, c, m_codePage, &m_conversionLost, m_replacement);
    });
}

bool CTextFileRead::ReadLine(std::wstring& line)
{
    if (m_encoding == TextEncoding::ANSI || m_encoding == TextEncoding::UTF8) {
        std::string bytes;
        if (!ReadByteLine(bytes)) {
            line.clear();
            return false;
        }
        ToWideText(bytes, line, m_encoding == TextEncoding::UTF8 ? CP_UTF8 : m_codePage);
        return true;
    }
    line.clear();
    return ReadUnitLine([&line](char32_t c) { line.push_back(static_cast<wchar_t>(c)); });
}

namespace {

template <class String, class View>
bool JoinLines(CTextFileRead& file, String& text, View separator)
{
    text.clear();
    if (!file.IsOpen())
        return false;
    String line;
    bool first = true;
    while (file.ReadLine(line)) {
        if (!first)
            text += separator;
        first = false;
        text += line;
    }
    return true;
}

} // namespace

bool CTextFileRead::ReadWholeText(std::string& text, std::string_view separator)
{
    return JoinLines(*this, text, separator);
}

bool CTextFileRead::ReadWholeText(std::wstring& text, std::wstring_view separator)
{
    return JoinLines(*this, text, separator);
}
