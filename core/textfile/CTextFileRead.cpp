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

void CTextFileRead::SkipLineBreak(const std::function<bool(char32_t&)>& take, char32_t& c, bool& have)
{
    // The break that ended the previous line: CR LF, a lone CR or a lone LF.
    if (firstLine_) {
        firstLine_ = false;
    } else if (have && c == U'\r') {
        have = take(c);
        if (have && c == U'\n')
            have = take(c);
    } else if (have && c == U'\n') {
        have = take(c);
    }
}

bool CTextFileRead::ReadRawLine(std::wstring& line)
{
    line.clear();
    if (atEnd_)
        return false;
    const auto take = [this](char32_t& next) { return TakeCharacter(next); };
    char32_t c = 0;
    bool have = TakeCharacter(c);
    SkipLineBreak(take, c, have);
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

bool CTextFileRead::ReadByteLine(std::string& line)
{
    line.clear();
    if (atEnd_)
        return false;
    // Only the break after the previous line can be pushed back here, and
    // a break is one byte in both byte encodings.
    const auto take = [this](char32_t& next) {
        if (pushedBack_) {
            pushedBack_ = false;
            next = pushback_;
            return true;
        }
        unsigned char byte = 0;
        if (!PeekByte(byte))
            return false;
        next = byte;
        ++index_;
        return true;
    };
    char32_t c = 0;
    bool have = take(c);
    SkipLineBreak(take, c, have);
    if (!have) {
        atEnd_ = true;
        return true;
    }
    if (c == U'\r' || c == U'\n') {
        pushback_ = c;
        pushedBack_ = true;
        return true;
    }
    line.push_back(static_cast<char>(c));
    // The rest a block at a time, up to the next break.
    for (;;) {
        if (!FillBuffer()) {
            atEnd_ = true;
            return true;
        }
        const unsigned char* const begin = buffer_.data() + index_;
        const unsigned char* const end = buffer_.data() + valid_;
        const unsigned char* const stop =
            std::find_if(begin, end, [](unsigned char byte) { return byte == '\r' || byte == '\n'; });
        line.append(reinterpret_cast<const char*>(begin), static_cast<std::size_t>(stop - begin));
        index_ += static_cast<std::size_t>(stop - begin);
        if (stop != end) {
            pushback_ = *stop;
            pushedBack_ = true;
            ++index_;
            return true;
        }
    }
}

bool CTextFileRead::ReadLine(std::string& line)
{
    if (encoding_ == TextEncoding::ANSI) {
        if (!ReadByteLine(line))
            return false;
        // The system's text is UTF-8; an ANSI line of another code page
        // becomes UTF-8 here. Other code pages take the bytes as they are.
        if (codePage_ == CP_ACP && !kavrin::text::IsValidUtf8(line)) {
            std::wstring wide;
            ToWideText(line, wide, CP_WINDOWS_1252);
            ToCodePageText(wide, line, CP_ACP, nullptr, replacement_);
        }
        return true;
    }
    if (encoding_ == TextEncoding::UTF8) {
        if (!ReadByteLine(line))
            return false;
        // Well-formed UTF-8 for a UTF-8 string is the line itself.
        if ((codePage_ == CP_ACP || codePage_ == CP_UTF8) && kavrin::text::IsValidUtf8(line))
            return true;
        std::wstring wide;
        ToWideText(line, wide, CP_UTF8);
        ToCodePageText(wide, line, codePage_, &conversionLost_, replacement_);
        return true;
    }
    std::wstring raw;
    if (!ReadRawLine(raw)) {
        line.clear();
        return false;
    }
    ToCodePageText(raw, line, codePage_, &conversionLost_, replacement_);
    return true;
}

bool CTextFileRead::ReadLine(std::wstring& line)
{
    if (encoding_ == TextEncoding::ANSI || encoding_ == TextEncoding::UTF8) {
        std::string bytes;
        if (!ReadByteLine(bytes)) {
            line.clear();
            return false;
        }
        ToWideText(bytes, line, encoding_ == TextEncoding::UTF8 ? CP_UTF8 : codePage_);
        return true;
    }
    return ReadRawLine(line);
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
