// HeaderParser: the parser that reads a mail's facts as its lines pass
// through cMessage::AddText, with its working state: where in the mail the
// next line stands (main header, a part header, a body), the header field
// that continuation lines belong to, and the MIME boundaries seen so far.
// The facts it finds go to the message (subject, sender, recipients, ...).
//
// Header lines are parsed in full. A body line can only start a part header
// (when it holds a known boundary), so it costs a search for the boundaries
// and nothing else; in a mail without boundaries not even that.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

class cMessage;

namespace kavrin {

// What becomes of one line in the file, as the parser decided it.
struct LineVerdict {
    bool drop = false; // a read-receipt or Sensitivity header line the configuration removes
    bool mask = false; // a line of a multipart preamble: its control bytes become "?"
};

class HeaderParser {
public:
    // Parses one line of mail text (no CR or LF in it) into the message's
    // facts, reading the message's switches. A body line of a mail without
    // boundaries (the most lines of most mails) is passed at once.
    LineVerdict Parse(std::string_view line, cMessage& message)
    {
        if (!m_inMainHeader && !m_inPartHeader && m_boundaries.empty())
            return {false, m_cleanControlChars};
        return ParseHeaderOrBoundary(line, message);
    }

    // In the body of a mail without boundaries: Parse keeps every line as
    // it is and learns nothing from it, up to the end of the mail.
    [[nodiscard]] bool InPlainBody() const
    {
        return !m_inMainHeader && !m_inPartHeader && m_boundaries.empty() && !m_cleanControlChars;
    }

    // In a body (the mail's or a part's): an empty line changes nothing
    // here and is stored as it is, so it needs no parsing.
    [[nodiscard]] bool InBody() const { return !m_inMainHeader && !m_inPartHeader; }

    // A Content-Type of the main header said "multipart".
    [[nodiscard]] bool IsMultipart() const { return m_multipart; }
    // The boundaries of the Content-Type lines seen, lower-case, in order.
    [[nodiscard]] const std::vector<std::string>& Boundaries() const { return m_boundaries; }

    // A parser that goes on where this one stands (main header, part header
    // or body), without the boundaries it found: what a copy of a message
    // continues with.
    [[nodiscard]] HeaderParser AtSamePosition() const;
    // A parser in a plain body (see InPlainBody) with the multipart mark
    // given: all that such a parser holds that anything asks for.
    [[nodiscard]] static HeaderParser InPlainBodyOf(bool multipart);

private:
    // A boundary with the place of the byte a line is first searched for.
    struct Boundary {
        std::size_t anchor;
        bool anchorIsLetter;
    };

    // Parse for a header line, or a body line that may hold a boundary.
    LineVerdict ParseHeaderOrBoundary(std::string_view line, cMessage& message);
    // The main header parser and the part header parser, for a line whose
    // field name (before the ":" at `colon`, npos when there is none) is
    // upper-cased already; `l` is the line lower-cased where the field's
    // text is searched (Received, Content-Type, Content-Disposition), else
    // empty. The result of the first: the line is to be dropped.
    bool ParseMainHeader(std::string_view t, std::string_view l, std::size_t colon, cMessage& message);
    void ParsePartHeader(std::string_view l, cMessage& message);
    void AddBoundary(std::string boundary);
    // Whether the trimmed line holds one of the boundaries, case ignored.
    [[nodiscard]] bool HoldsBoundary(std::string_view t) const;

    bool m_inMainHeader = true;
    bool m_inPartHeader = true;
    bool m_multipart = false;
    bool m_cleanControlChars = false; // inside the preamble of a multipart mail
    std::vector<std::string> m_boundaries;
    std::vector<Boundary> m_search; // one per boundary
    std::string m_headerName;             
    std::string m_partHeaderName;     
};

} // namespace kavrin

// A parameter of a Content-Type line (lower-cased text L), named with its
// "=" ("charset="): the text after it, without an opening double quote, up
// to the closing quote (quoted) or to ";" or white space (unquoted). Empty
// when absent.
std::string ContentTypeParameter(std::string_view lowerLine, std::string_view nameAndEquals);
// The "boundary=" parameter.
std::string BoundaryFromContentType(std::string_view lowerLine);
