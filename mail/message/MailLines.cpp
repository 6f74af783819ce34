#include "mail/message/MailLines.h"

#include "mail/message/CrOrLfSearch.h"
#include "mail/message/CleanLineWalk.h"

#include <algorithm>

namespace kavrin::mail_lines {

StoredRun StoredRunAt(std::string_view text, std::size_t from, std::size_t budget)
{
    StoredRun run;
    const char* const start = text.data() + from;
    const char* const end = text.data() + text.size();
    const char* line = start;
    // Whole blocks first, as far as the budget goes for certain (a line
    // end counts one byte of its two): the lines from the first block that
    // is not all stored lines, and from where the budget might end, are
    // taken one by one below, as are the last bytes.
    static const CleanLineWalk walk = BestCleanLineWalk();
    const std::size_t size = static_cast<std::size_t>(end - start);
    const CleanLines clean = walk(start, start + std::min(size, budget));
    line += clean.bytes;
    run.bytes = clean.bytes;
    run.measure = clean.bytes - clean.lines;
    const CrOrLfSearch search = BestCrOrLfSearch();
    for (;;) {
        if (line == end || *line == '.')
            return run;
        const char* const lineEnd = search(line, end);
        if (lineEnd == end || *lineEnd != '\r' || lineEnd + 1 == end || lineEnd[1] != '\n')
            return run;
        const std::size_t measure = run.measure + static_cast<std::size_t>(lineEnd - line) + 1;
        if (measure > budget)
            return run;
        run.measure = measure;
        line = lineEnd + 2;
        run.bytes = static_cast<std::size_t>(line - start);
    }
}

void AppendStoredLine(std::string& out, std::string_view content)
{
    if (!content.empty() && content.front() == '.')
        out += '.';
    out.append(content);
    out += "\r\n";
}

std::string ToStoredForm(std::string_view text)
{
    std::string stored;
    stored.reserve(text.size() + 16);
    CutLines(text, [&stored](std::string_view line) { AppendStoredLine(stored, line); });
    return stored;
}

void DataMender::Add(std::string_view bytes, std::string& out)
{
    std::size_t i = 0;
    while (i < bytes.size()) {
        const char c = bytes[i];
        if (m_cr) {
            m_cr = false;
            out += "\r\n";
            if (c == '\n') {
                m_at = At::LineStart;
                ++i;
            } else {
                m_at = At::AfterBareCr; // c is looked at again from there
            }
            continue;
        }
        if (m_dot) {
            m_dot = false;
            out += c == '.' ? "." : "..";
            m_at = At::Inside; // c follows as line text (or ends the line)
            continue;
        }
        if (m_at == At::LineStart && c == '.') {
            m_dot = true;
            ++i;
            continue;
        }
        if (m_at == At::AfterBareCr && c == '.')
            out += '.';
        if (c == '\r') {
            m_cr = true;
            ++i;
        } else if (c == '\n') {
            out += "\r\n";
            m_at = At::LineStart;
            ++i;
        } else {
            const std::size_t end = std::min(FindLineEnd(bytes, i), bytes.size());
            out.append(bytes.substr(i, end - i));
            m_at = At::Inside;
            i = end;
        }
    }
}

void DataMender::Finish(std::string& out)
{
    if (m_dot) {
        m_dot = false;
        out += "..";
        m_at = At::Inside;
    }
    if (m_cr) {
        m_cr = false;
        out += "\r\n";
        m_at = At::AfterBareCr; // the empty rest after that CR is a line too
    }
    if (m_at != At::LineStart)
        out += "\r\n";
    m_at = At::LineStart;
}

void MailTextMaker::Add(std::string_view bytes, std::string& out)
{
    while (!bytes.empty()) {
        const std::size_t lf = bytes.find('\n');
        const std::size_t length = lf == std::string_view::npos ? bytes.size() : lf + 1;
        const std::string_view piece = bytes.substr(0, length);
        out.append(m_lineStart ? MailTextOf(piece) : piece);
        m_lineStart = lf != std::string_view::npos;
        bytes.remove_prefix(length);
    }
}

} // namespace kavrin::mail_lines
