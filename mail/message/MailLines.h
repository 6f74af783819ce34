// The line model of mail text, in one place: what a line of a mail is, and
// the form every message file and every SMTP data transfer holds.
//
// Mail text is the mail itself: what a mailbox holds (after POP3's dot
// transparency is undone), what a relay client means (after SMTP's), what
// the service builds. Its lines end at CR LF, at a bare LF or at a bare CR,
// whichever comes first; a CR or LF never stays inside a line.
//
// Stored form is what a message file holds and what goes out as DATA, byte
// for byte: every line ends with CR LF, and a line that begins with "."
// carries one more. So no line of it is "." alone, and no bare CR or LF
// is in it, whoever wrote the text: the end of the data can only come from
// the sender's own final ".".
//
// NUL, 8-bit bytes and lines of any length pass unchanged.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kavrin::mail_lines {

// Where the line that starts at `from` ends: the index of its CR or LF, or
// npos when the text has none from there on. Every byte of every mail
// passes here, so it looks at sixteen bytes at a time where it can.
[[nodiscard]] inline std::size_t FindLineEnd(std::string_view text, std::size_t from)
{
    if (from >= text.size())
        return std::string_view::npos;
    const char* const data = text.data();
    const char* p = data + from;
    const char* const end = data + text.size();
#if defined(__SSE2__)
    if (end - p >= 16) {
        const __m128i cr = _mm_set1_epi8('\r');
        const __m128i lf = _mm_set1_epi8('\n');
        const auto endsAt = [&cr, &lf](const char* at) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
            return static_cast<unsigned>(
                _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(block, cr), _mm_cmpeq_epi8(block, lf))));
        };
        for (; end - p >= 16; p += 16)
            if (const unsigned mask = endsAt(p))
                return static_cast<std::size_t>(p - data) + static_cast<std::size_t>(__builtin_ctz(mask));
        if (p == end)
            return std::string_view::npos;
        // The last sixteen bytes, of which those before p were looked at.
        const char* const last = end - 16;
        if (const unsigned mask = endsAt(last) >> (p - last))
            return static_cast<std::size_t>(p - data) + static_cast<std::size_t>(__builtin_ctz(mask));
        return std::string_view::npos;
    }
#endif
    for (; p < end; ++p)
        if (*p == '\r' || *p == '\n')
            return static_cast<std::size_t>(p - data);
    return std::string_view::npos;
}

// Whole lines at the start of a text that are stored form as they are: each
// ends in CR LF, holds no other CR or LF and does not begin with ".".
struct StoredRun {
    std::size_t bytes = 0;   // the lines with their CR LF
    std::size_t measure = 0; // the same with each line end counted as one byte
};

// A run of such lines from `from` (a line's start) whose measure is at most
// `budget`: the longest there is, up to a line that is not stored form, a
// line without its end, or the line that would pass the budget. The body of
// a mail is mostly such lines, and every byte of it passes here: a line
// costs the search for its end (the widest this processor has) and a few
// compares.
[[nodiscard]] StoredRun StoredRunAt(std::string_view text, std::size_t from, std::size_t budget);

// The empty lines from `from` (a line's start) on: where their run ends
// and how many lines it ends (a CR LF ends one, and so does a bare CR or
// LF). A run of megabytes of bare line ends is real mail, and each of its
// lines costs what a byte costs.
struct EmptyLines {
    std::size_t end = 0;
    std::size_t lines = 0;
};
// Where the run of `c` that starts at `from` ends.
[[nodiscard]] inline std::size_t EndOfRun(const char* data, std::size_t size, std::size_t from, char c)
{
    std::size_t at = from;
#if defined(__SSE2__)
    const __m128i same = _mm_set1_epi8(c);
    for (; at + 16 <= size; at += 16) {
        const auto equal = static_cast<unsigned>(_mm_movemask_epi8(
            _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at)), same)));
        if (equal != 0xFFFFu)
            return at + static_cast<std::size_t>(__builtin_ctz(~equal));
    }
#endif
    while (at < size && data[at] == c)
        ++at;
    return at;
}

[[nodiscard]] inline EmptyLines EmptyLinesAt(std::string_view text, std::size_t from)
{
    const char* const data = text.data();
    const std::size_t size = text.size();
    std::size_t at = from;
    std::size_t lines = 0;
    // Run by run: each LF of a run of LFs ends a line, and so does each CR
    // of a run of CRs, the last of which takes an LF behind it as its own.
    while (at < size && (data[at] == '\n' || data[at] == '\r')) {
        const char c = data[at];
        const std::size_t end = EndOfRun(data, size, at, c);
        lines += end - at;
        at = end;
        if (c == '\r' && at < size && data[at] == '\n')
            ++at;
    }
    return {at, lines};
}

// Calls onLine(content) for each line of the mail text, without its end.
// Text after the last line end is a line of its own; a text without any
// line end (the empty one too) is one line.
template <class OnLine>
void CutLines(std::string_view text, OnLine&& onLine)
{
    std::size_t pos = 0;
    for (;;) {
        const std::size_t end = FindLineEnd(text, pos);
        if (end == std::string_view::npos) {
            if (pos < text.size() || pos == 0)
                onLine(text.substr(pos));
            return;
        }
        onLine(text.substr(pos, end - pos));
        pos = end + 1;
        if (text[end] == '\r' && pos < text.size() && text[pos] == '\n')
            ++pos;
        if (pos == text.size())
            return;
    }
}

// Appends one line of mail text (no CR or LF in it) in stored form: a
// leading "." doubled, CR LF after it.
void AppendStoredLine(std::string& out, std::string_view content);

// The whole mail text in stored form (for texts written beside a message
// file's own lines, such as the head of an alert or a bounce).
[[nodiscard]] std::string ToStoredForm(std::string_view text);

// The mail text of one stored line (or of one line received in SMTP or
// POP3 transmission form), without its end: one leading "." taken off.
[[nodiscard]] inline std::string_view MailTextOf(std::string_view storedLine)
{
    if (!storedLine.empty() && storedLine.front() == '.')
        storedLine.remove_prefix(1);
    return storedLine;
}

// Whether one line of a message file, with its LF, is stored form as it
// is: it ends in CR LF, holds no other CR, and a leading "." has its
// second one. Such a line goes out as SMTP data unchanged.
[[nodiscard]] inline bool IsStoredLine(std::string_view lineWithLf)
{
    const std::size_t n = lineWithLf.size();
    if (n < 2 || lineWithLf[n - 2] != '\r')
        return false;
    if (lineWithLf.front() == '.' && lineWithLf[1] != '.')
        return false;
    return lineWithLf.substr(0, n - 2).find('\r') == std::string_view::npos;
}

// Makes SMTP data of a message file's bytes that are not stored form as
// they are, as the file is read (a chunk may end anywhere, inside a line
// too). A file from elsewhere (an older version, say) may end a line in a
// bare LF or a bare CR: each goes out as CR LF, a CR right before an LF
// being that line's own. A file line that begins with a single "." gets its
// second one; what follows a bare CR never was the start of a line, so
// nobody stuffed it: a leading "." there is always doubled. The last line
// of the file goes out with CR LF even without one.
class DataMender {
public:
    // Appends the data of the next bytes of the file to `out`.
    void Add(std::string_view bytes, std::string& out);
    // The file ended: what the last bytes left open goes out.
    void Finish(std::string& out);
    // At the start of a file line, with nothing held: the next line may
    // go out as it is (IsStoredLine).
    [[nodiscard]] bool AtLineStart() const { return m_at == At::LineStart && !m_dot && !m_cr; }

private:
    enum class At { LineStart, AfterBareCr, Inside };
    At m_at = At::LineStart;
    bool m_cr = false;   
    bool m_dot = false; // a "." opened a file line: doubled unless a second follows
};

// Makes mail text of stored form (SMTP data as DataMender gives it) as it
// comes (a chunk may end anywhere, inside a line too): each line loses its
// stuffing as MailTextOf takes it off, every other byte passes as it is.
class MailTextMaker {
public:
    // Appends the mail text of the next bytes of the file to `out`.
    void Add(std::string_view bytes, std::string& out);

private:
    bool m_lineStart = true;
};

} // namespace kavrin::mail_lines
