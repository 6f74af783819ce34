// CTextFileWrite: writes a text file in one of the four encodings, starting
// with its byte-order mark (none for ANSI). 8-bit strings are taken in the
// conversion code page, wide strings as code points; a code point beyond
// U+FFFF becomes a surrogate pair in UTF-16 and four bytes in UTF-8.
//
// A file named by path is written beside its target and put in place by
// Close, so a reader never sees half of it. Every write says whether the
// bytes could be written; once one failed (the file could not be created,
// the disk is full), later writes and Close report failure too and the
// target keeps its old content.
#pragma once

#include "core/archive/AtomicFile.h"
#include "core/textfile/CTextFileBase.h"

#include <memory>
#include <string>
#include <string_view>

class CTextFileWrite : public CTextFileBase {
public:
    // Creates the file (replacing it at Close) and writes the mark.
    CTextFileWrite(const std::string& path, TextEncoding encoding);
    // Writes the mark and the text into the caller's open descriptor.
    CTextFileWrite(int fd, TextEncoding encoding);
    ~CTextFileWrite() override;

    [[nodiscard]] bool IsOpen() const override;

    bool WriteText(std::string_view text);
    bool WriteText(std::wstring_view text);
    // CR LF in the file's encoding.
    bool PutLineBreak();

    CTextFileWrite& operator<<(std::string_view text);
    CTextFileWrite& operator<<(std::wstring_view text);
    CTextFileWrite& operator<<(char c);
    CTextFileWrite& operator<<(wchar_t c);

    // Flushes the buffer and releases the file (putting a file named by
    // path in place). True when every byte reached the file.
    bool Close() override;

    // Why the first failed write failed ("" while none did).
    [[nodiscard]] const std::string& ErrorText() const { return m_error; }

private:
    void Fail(std::string reason);
    void WriteByteOrderMark();
    void PutByte(unsigned char byte);
    void PutCodePoint(char32_t c);
    void PutRawText(std::string_view bytes);
    void FlushBuffer();
    [[nodiscard]] bool Good() const { return IsOpen() && !m_failed; }

    std::unique_ptr<kavrin::AtomicFile> m_atomic;
    std::size_t m_used = 0; // bytes in the buffer
    bool m_failed = false;
    std::string m_error;
};
