#include "mail/message/MailLines.h"

namespace kavrin::mail_lines {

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

void AppendDataLine(std::string& out, std::string_view fileLine)
{
    // Up to the first bare CR the line is stored form; it is trusted unless
    // a single dot shows that nobody stuffed it.
    std::size_t cr = fileLine.find('\r');
    const std::string_view first = fileLine.substr(0, cr);
    if (!first.empty() && first.front() == '.' && (first.size() == 1 || first[1] != '.'))
        out += '.';
    out.append(first);
    out += "\r\n";
    // What follows a bare CR never was the start of a line: nobody stuffed it.
    while (cr != std::string_view::npos) {
        const std::size_t from = cr + 1;
        cr = fileLine.find('\r', from);
        AppendStoredLine(out, fileLine.substr(from, cr == std::string_view::npos ? cr : cr - from));
    }
}

} // namespace kavrin::mail_lines
