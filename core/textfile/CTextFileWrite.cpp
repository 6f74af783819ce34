// The text-file writer: byte-order mark, encoders of the four encodings,
// the block buffer and the failure state.
#include "core/textfile/CTextFileWrite.h"

#include "core/archive/FileIo.h"
#include "core/ccException.h"

#include <cerrno>
#include <string>

// Turns text into bytes of the chosen encoding and passes them through one block buffer to an
// atomic file or to the caller's descriptor. The constructors put the byte-order mark first, so it
// precedes any text. The text methods encode down to PutByte, which has FlushBuffer empty a full
// buffer. A failure is remembered in m_failed; from then on blocks are dropped and Close does not
// commit. A write that returns true may only have filled the buffer, so the final outcome is known
// from the result of Close.
CTextFileWrite::CTextFileWrite(const std::string& path, TextEncoding encoding) : CTextFileBase(encoding)
{
    try {
        m_atomic = std::make_unique<kavrin::AtomicFile>(path);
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

// A writer that is destroyed without an explicit Close still commits when nothing failed, but the
// result is lost. After an explicit Close this second call returns at once.
CTextFileWrite::~CTextFileWrite() { (void)Close(); }

bool CTextFileWrite::IsOpen() const { return m_atomic != nullptr || m_fd >= 0; }

void CTextFileWrite::WriteByteOrderMark()
{
    if (!IsOpen())
        return;
    switch (m_encoding) {
    case TextEncoding::UTF16BE:
    case TextEncoding::UTF16LE:
    case TextEncoding::UTF8:
        // Sent through the encoder, the mark takes the byte form of the file: FE FF, FF FE, or EF
        // BB BF in UTF-8.
        PutCodePoint(0xFEFF);
        break;
    case TextEncoding::ANSI:
        break;
    }
}

void CTextFileWrite::FlushBuffer()
{
    if (m_used == 0)
        return;
    const std::string_view block(reinterpret_cast<const char*>(m_buffer.data()), m_used);
    // Emptied before the failure check, because PutByte stores right after this call: a failed or
    // closed writer must also get its room back, or the store would run past the buffer.
    m_used = 0;
    if (!Good())
        return;
    if (m_atomic) {
        try {
            m_atomic->Write(block);
        } catch (const ccException& e) {
            Fail(e.GetReason());
        }
    } else if (!kavrin::TryWriteAll(m_fd, block)) {
        Fail(kavrin::FileErrorText("text file", errno));
    }
}

void CTextFileWrite::Fail(std::string reason)
{
    if (!m_failed)
        m_error = std::move(reason);
    m_failed = true;
}

void CTextFileWrite::PutByte(unsigned char byte)
{
    if (m_used == m_buffer.size())
        FlushBuffer();
    m_buffer[m_used++] = byte;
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
        m_conversionLost = true;
    }
    if (m_encoding == TextEncoding::UTF8) {
        std::string bytes;
        kavrin::text::AppendUtf8(bytes, c);
        PutRawText(bytes);
        return;
    }
    const auto putUnit = [this](char32_t unit) {
        const auto high = static_cast<unsigned char>(unit >> 8);
        const auto low = static_cast<unsigned char>(unit & 0xFF);
        PutByte(m_encoding == TextEncoding::UTF16BE ? high : low);
        PutByte(m_encoding == TextEncoding::UTF16BE ? low : high);
    };
    if (c >= 0x10000) {
        // U+1F600 less 0x10000 is 0xF600; its upper ten bits, 0x3D, give D83D and its lower ten,
        // 0x200, give DE00.
        putUnit(0xD800 + ((c - 0x10000) >> 10));
        putUnit(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
        putUnit(c);
    }
}

bool CTextFileWrite::WriteText(std::string_view text)
{
    if (m_encoding == TextEncoding::ANSI) {
        // 8-bit text goes into an ANSI file byte for byte; m_codePage plays no part here.
        PutRawText(text);
    } else {
        std::wstring wide;
        ToWideText(text, wide, m_codePage);
        for (const wchar_t c : wide)
            PutCodePoint(static_cast<char32_t>(c));
    }
    return Good();
}

bool CTextFileWrite::WriteText(std::wstring_view text)
{
    if (m_encoding == TextEncoding::ANSI) {
        std::string bytes;
        ToCodePageText(text, bytes, m_codePage, &m_conversionLost, m_replacement);
        PutRawText(bytes);
    } else {
        for (const wchar_t c : text)
            PutCodePoint(static_cast<char32_t>(c));
    }
    return Good();
}

bool CTextFileWrite::PutLineBreak()
{
    if (m_encoding == TextEncoding::ANSI) {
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
    bool good = !m_failed;
    if (m_atomic) {
        // The flush above may have been the first write to fail, so the commit depends on the
        // state after it.
        if (good) {
            try {
                m_atomic->Commit();
            } catch (const ccException& e) {
                Fail(e.GetReason());
                good = false;
            }
        }
        m_atomic.reset(); // an uncommitted temporary file is removed
    }
    // The caller's descriptor is forgotten, not closed. IsOpen is false from here on, so a
    // repeated Close returns false.
    m_fd = -1;
    return good;
}
