// The text-file reader: byte-order mark detection, the block buffer, the
// decoders of the four encodings and the line cutting.
#include "core/textfile/CTextFileRead.h"

#include <fcntl.h>
#include <unistd.h>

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
        atEnd_ = true;
        return;
    }
    // Gather the first three bytes (a pipe may hand them over one by one);
    // without a mark they stay in the buffer and are read as text.
    while (valid_ < 3) {
        const ssize_t n = ::read(fd_, buffer_.data() + valid_, buffer_.size() - valid_);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        valid_ += static_cast<std::size_t>(n);
    }
    if (valid_ >= 2 && buffer_[0] == 0xFF && buffer_[1] == 0xFE) {
        encoding_ = TextEncoding::UTF16LE;
        index_ = 2;
    } else if (valid_ >= 2 && buffer_[0] == 0xFE && buffer_[1] == 0xFF) {
        encoding_ = TextEncoding::UTF16BE;
        index_ = 2;
    } else if (valid_ >= 3 && buffer_[0] == 0xEF && buffer_[1] == 0xBB && buffer_[2] == 0xBF) {
        encoding_ = TextEncoding::UTF8;
        index_ = 3;
    }
}

bool CTextFileRead::FillBuffer()
{
    if (index_ < valid_)
        return true;
    if (!IsOpen())
        return false;
    index_ = valid_ = 0;
    for (;;) {
        const ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
        if (n > 0) {
            valid_ = static_cast<std::size_t>(n);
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
    byte = buffer_[index_];
    return true;
}

bool CTextFileRead::NextByte(unsigned char& byte)
{
    if (!PeekByte(byte))
        return false;
    ++index_;
    return true;
}

bool CTextFileRead::NextUnit16(char32_t& unit)
{
    if (unitPending_) {
        unitPending_ = false;
        unit = pendingUnit_;
        return true;
    }
    unsigned char first = 0;
    unsigned char second = 0;
    // A lone last byte of an odd-length file ends the text.
    if (!NextByte(first) || !NextByte(second))
        return false;
    unit = encoding_ == TextEncoding::UTF16BE ? char32_t(first) << 8 | second : char32_t(second) << 8 | first;
    return true;
}

bool CTextFileRead::NextCharacter(char32_t& c)
{
    switch (encoding_) {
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
            lead, [this](unsigned char& next) { return PeekByte(next); }, [this] { ++index_; });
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
                pendingUnit_ = low;
                unitPending_ = true;
            }
        }
        return true;
    }
    }
    return false;
}

bool CTextFileRead::TakeCharacter(char32_t& c)
{
    if (pushedBack_) {
        pushedBack_ = false;
        c = pushback_;
        return true;
    }
    if (NextCharacter(c))
        return true;
    atEnd_ = true;
    return false;
}

bool CTextFileRead::ReadRawLine(std::wstring& line)
{
    line.clear();
    if (atEnd_)
        return false;
    char32_t c = 0;
    bool have = TakeCharacter(c);
    if (firstLine_) {
        firstLine_ = false;
    } else if (have && c == U'\r') {
        // The break that ended the previous line: CR LF, a lone CR or a lone LF.
        have = TakeCharacter(c);
        if (have && c == U'\n')
            have = TakeCharacter(c);
    } else if (have && c == U'\n') {
        have = TakeCharacter(c);
    }
    while (have && c != U'\r' && c != U'\n') {
        line.push_back(static_cast<wchar_t>(c));
        have = TakeCharacter(c);
    }
    if (have) {
        pushback_ = c;
        pushedBack_ = true;
    }
    return true;
}

std::string CTextFileRead::AnsiBytes(const std::wstring& raw)
{
    std::string bytes;
    bytes.reserve(raw.size());
    for (const wchar_t c : raw)
        bytes.push_back(static_cast<char>(c));
    return bytes;
}

bool CTextFileRead::ReadLine(std::string& line)
{
    std::wstring raw;
    if (!ReadRawLine(raw)) {
        line.clear();
        return false;
    }
    if (encoding_ == TextEncoding::ANSI) {
        line = AnsiBytes(raw);
        // The system's text is UTF-8; an ANSI line of another code page
        // becomes UTF-8 here. Other code pages take the bytes as they are.
        if (codePage_ == CP_ACP && !kavrin::text::IsValidUtf8(line)) {
            std::wstring wide;
            ToWideText(line, wide, CP_WINDOWS_1252);
            ToCodePageText(wide, line, CP_ACP, nullptr, replacement_);
        }
        return true;
    }
    ToCodePageText(raw, line, codePage_, &conversionLost_, replacement_);
    return true;
}

bool CTextFileRead::ReadLine(std::wstring& line)
{
    if (!ReadRawLine(line))
        return false;
    if (encoding_ == TextEncoding::ANSI)
        ToWideText(AnsiBytes(line), line, codePage_);
    return true;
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
