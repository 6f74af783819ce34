#include "mail/message/MailLines.h"

#include <algorithm>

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

void DataMender::Add(std::string_view bytes, std::string& out)
{
    std::size_t i = 0;
    while (i < bytes.size()) {
        const char c = bytes[i];
        if (cr_) {
            cr_ = false;
            out += "\r\n";
            if (c == '\n') {
                at_ = At::LineStart;
                ++i;
            } else {
                at_ = At::AfterBareCr; // c is looked at again from there
            }
            continue;
        }
        if (dot_) {
            dot_ = false;
            out += c == '.' ? "." : "..";
            at_ = At::Inside; // c follows as line text (or ends the line)
            continue;
        }
        if (at_ == At::LineStart && c == '.') {
            dot_ = true;
            ++i;
            continue;
        }
        if (at_ == At::AfterBareCr && c == '.')
            out += '.';
        if (c == '\r') {
            cr_ = true;
            ++i;
        } else if (c == '\n') {
            out += "\r\n";
            at_ = At::LineStart;
            ++i;
        } else {
            const std::size_t end = std::min(FindLineEnd(bytes, i), bytes.size());
            out.append(bytes.substr(i, end - i));
            at_ = At::Inside;
            i = end;
        }
    }
}

void DataMender::Finish(std::string& out)
{
    if (dot_) {
        dot_ = false;
        out += "..";
        at_ = At::Inside;
    }
    if (cr_) {
        cr_ = false;
        out += "\r\n";
        at_ = At::AfterBareCr; // the empty rest after that CR is a line too
    }
    if (at_ != At::LineStart)
        out += "\r\n";
    at_ = At::LineStart;
}

} // namespace kavrin::mail_lines
