// CTextFileBase: what the text-file reader and writer share: the encoding
// that a byte-order mark tells (or, without one, ANSI), the file they work
// on, a 1024-byte block buffer, and the code page that 8-bit strings are in
// (0: the system's text, see CodePageText.h) with the replacement character
// and the conversion-lost flag of conversions into it.
//
// A file opened from a path is owned and closed by the object; a
// descriptor handed in by the caller is used from its current position and
// left open.
#pragma once

#include "core/archive/UniqueFd.h"
#include "core/textfile/CodePageText.h"

#include <array>
#include <cstddef>

enum class TextEncoding { ANSI = 0, UTF16BE = 1, UTF16LE = 2, UTF8 = 3 };

class CTextFileBase {
public:
    CTextFileBase(const CTextFileBase&) = delete;
    CTextFileBase& operator=(const CTextFileBase&) = delete;
    virtual ~CTextFileBase();

    // Releases the file (closes it when the object opened it). False when
    // closing reported an error.
    virtual bool Close();

    // A file is attached.
    [[nodiscard]] virtual bool IsOpen() const { return m_fd >= 0; }
    [[nodiscard]] TextEncoding GetTextEncoding() const { return m_encoding; }

    // False (and the code page unchanged) for a code page that is not known.
    bool SetConversionCodePage(unsigned codePage);
    [[nodiscard]] unsigned GetConversionCodePage() const { return m_codePage; }
    // The character written for one the code page lacks; 0: "?".
    void SetReplacementChar(char replacement) { m_replacement = replacement; }
    [[nodiscard]] bool ConversionLost() const { return m_conversionLost; }
    void ClearConversionLost() { m_conversionLost = false; }

protected:
    static constexpr std::size_t kBufferSize = 1024;

    explicit CTextFileBase(TextEncoding encoding) : m_encoding(encoding) {}
    // Takes ownership of an open descriptor (or -1).
    void Own(int fd);
    // Uses the caller's descriptor without owning it.
    void Borrow(int fd) { m_fd = fd; }

    TextEncoding m_encoding;
    int m_fd = -1;
    kavrin::UniqueFd m_owned;
    std::array<unsigned char, kBufferSize> m_buffer{};
    char m_replacement = 0;
    bool m_conversionLost = false;
    unsigned m_codePage = CP_ACP;
};
