// The text-file writer: byte-order mark, encoders of the four encodings,
// the block buffer and the failure state.
#include "core/textfile/CTextFileWrite.h"

#include "core/archive/FileIo.h"
#include "core/ccException.h"

#include <cerrno>
#include <string>

CTextFileWrite::CTextFileWrite(const std::string& path, TextEncoding encoding) : CTextFileBase(encoding)
{
    try {
        atomic_ = std::make_unique<kavrin::AtomicFile>(path);
    } catch (const ccException& e) {
        Fail(e.GetReason()); // IsOpen() tells the caller; every write reports it
    }
    WriteByteOrderMark();
}

CTextFileWrite::CTextFileWrite(int fd, TextEncoding encoding) : CTextFileBase(encoding)
{
    Borrow(fd);
    WriteByteOrderMark();
}

CTextFileWrite::~CTextFileWrite() { (void)Close(); }

bool CTextFileWrite::IsOpen() const { return atomic_ != nullptr || fd_ >= 0; }

void CTextFileWrite::WriteByteOrderMark()
{
    if (!IsOpen())
        return;
    switch (encoding_) {
    case TextEncoding::UTF16BE:
    case TextEncoding::UTF16LE:
    case TextEncoding::UTF8:
        PutCodePoint(0xFEFF);
        break;
    case TextEncoding::ANSI:
        break;
    }
}

void CTextFileWrite::FlushBuffer()
{
    if (used_ == 0)
        return;
    const std::string_view block(reinterpret_cast<const char*>(buffer_.data()), used_);
    used_ = 0;
    if (!Good())
        return;
    if (atomic_) {
        try {
            atomic_->Write(block);
        } catch (const ccException& e) {
            Fail(e.GetReason());
        }
    } else if (!kavrin::TryWriteAll(fd_, block)) {
        Fail(kavrin::FileErrorText("text file", errno));
    }
}

void CTextFileWrite::Fail(std::string reason)
{
    if (!failed_)
        error_ = std::move(reason);
    failed_ = true;
}

void CTextFileWrite::PutByte(unsigned char byte)
{
    if (used_ == buffer_.size())
        FlushBuffer();
    buffer_[used_++] = byte;
}

void CTextFileWrite::PutRawText(std::string_view bytes)
{
    for (const char c : bytes)
        PutByte(static_cast<unsigned char>(c));
}

void CTextFileWrite::PutCodePoint(char32_t c)
{
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        c = kReplacementCharacter;
        conversionLost_ = true;
    }
    if (encoding_ == TextEncoding::UTF8) {
        std::string bytes;
        kavrin::text::AppendUtf8(bytes, c);
        PutRawText(bytes);
        return;
    }
    const auto putUnit = [this](char32_t unit) {
        const auto high = static_cast<unsigned char>(unit >> 8);
        const auto low = static_cast<unsigned char>(unit & 0xFF);
        PutByte(encoding_ == TextEncoding::UTF16BE ? high : low);
        PutByte(encoding_ == TextEncoding::UTF16BE ? low : high);
    };
    if (c >= 0x10000) {
        putUnit(0xD800 + ((c - 0x10000) >> 10));
        putUnit(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
        putUnit(c);
    }
}

bool CTextFileWrite::WriteText(std::string_view text)
{
    if (encoding_ == TextEncoding::ANSI) {
        PutRawText(text);
    } else {
        std::wstring wide;
        ToWideText(text, wide, codePage_);
        for (const wchar_t c : wide)
            PutCodePoint(static_cast<char32_t>(c));
    }
    return Good();
}

bool CTextFileWrite::WriteText(std::wstring_view text)
{
    if (encoding_ == TextEncoding::ANSI) {
        std::string bytes;
        ToCodePageText(text, bytes, codePage_, &conversionLost_, replacement_);
        PutRawText(bytes);
    } else {
        for (const wchar_t c : text)
            PutCodePoint(static_cast<char32_t>(c));
    }
    return Good();
}

bool CTextFileWrite::PutLineBreak()
{
    if (encoding_ == TextEncoding::ANSI) {
        PutRawText("\r\n");
    } else {
        PutCodePoint(U'\r');
        PutCodePoint(U'\n');
    }
    return Good();
}

CTextFileWrite& CTextFileWrite::operator<<(std::string_view text)
{
    (void)WriteText(text);
    return *this;
}

CTextFileWrite& CTextFileWrite::operator<<(std::wstring_view text)
{
    (void)WriteText(text);
    return *this;
}

CTextFileWrite& CTextFileWrite::operator<<(char c) { return *this << std::string_view(&c, 1); }

CTextFileWrite& CTextFileWrite::operator<<(wchar_t c) { return *this << std::wstring_view(&c, 1); }

bool CTextFileWrite::Close()
{
    if (!IsOpen())
        return false;
    FlushBuffer();
    bool good = !failed_;
    if (atomic_) {
        if (good) {
            try {
                atomic_->Commit();
            } catch (const ccException& e) {
                Fail(e.GetReason());
                good = false;
            }
        }
        atomic_.reset(); // an uncommitted temporary file is removed
    }
    fd_ = -1;
    return good;
}
