// CTextFileRead: reads a text file line by line in the encoding its
// byte-order mark tells: FF FE UTF-16 little-endian, FE FF big-endian,
// EF BB BF UTF-8, anything else ANSI from the first byte. CR LF, a lone CR
// and a lone LF each end one line (so LF CR ends two); the last line is
// whatever follows the last break, so an empty file reads as one empty line
// and a file ending in a break as its lines and one empty line more.
//
// Lines come back as 8-bit strings in the conversion code page (0: the
// system's UTF-8; an ANSI line that is not valid UTF-8 is read as
// Windows-1252) or as wide strings of code points. UTF-8 sequences of up to
// four bytes and UTF-16 surrogate pairs give their code point; malformed
// ones read as U+FFFD. A file that cannot be opened reads as at its end.
#pragma once

#include "core/textfile/CTextFileBase.h"

#include <functional>
#include <string>
#include <string_view>

class CTextFileRead : public CTextFileBase {
public:
    // Opens the file, owning it.
    explicit CTextFileRead(const std::string& path);
    // Reads the caller's open descriptor from its current position.
    explicit CTextFileRead(int fd);

    // The next line without its line break; false at the end of the file.
    bool ReadLine(std::string& line);
    bool ReadLine(std::wstring& line);
    // The remaining lines joined by the separator; false when no file is open.
    bool ReadWholeText(std::string& text, std::string_view separator);
    bool ReadWholeText(std::wstring& text, std::wstring_view separator);

    [[nodiscard]] bool AtEnd() const { return m_atEnd; }

private:
    void DetectEncoding();
    // Fills the buffer when it is used up; false at the end of the file.
    bool FillBuffer();
    bool PeekByte(unsigned char& byte);
    bool NextByte(unsigned char& byte);
    // One 16-bit unit of a UTF-16 file.
    bool NextUnit16(char32_t& unit);
    // One character: a byte of an ANSI file, a code point of the others.
    bool NextCharacter(char32_t& c);
    // The pushed-back character first, then the next one; sets the
    // end-of-file flag when there is none.
    bool TakeCharacter(char32_t& c);
    // Takes the line break that ended the previous line (c is the first
    // character taken, have whether there was one); nothing on the first.
    void SkipLineBreak(const std::function<bool(char32_t&)>& take, char32_t& c, bool& have);
    // The next line of a UTF-16 file, each code point handed to append;
    // false at the end. The plain units of a block go in one run.
    template <class Append>
    bool ReadUnitLine(Append&& append);
    // The bytes of the next line of an ANSI or UTF-8 file, gathered a
    // block at a time; false at the end.
    bool ReadByteLine(std::string& line);

    std::size_t m_index = 0; // next byte of the buffer
    std::size_t m_valid = 0; // bytes in the buffer
    bool m_atEnd = false;
    bool m_firstLine = true;
    bool m_pushedBack = false;
    char32_t m_pushback = 0;
    bool m_unitPending = false; // a UTF-16 unit read past an unpaired high surrogate
    char32_t m_pendingUnit = 0;
};
