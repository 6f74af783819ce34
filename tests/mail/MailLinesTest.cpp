// The line search every received byte passes through: it looks at blocks
// of bytes at a time, so its answers are compared with the plain definition
// (the first CR or LF from a position) for line ends at every place of a
// block, near its edges and after its end, from every start.
#include "mail/message/MailLines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kavrin::mail_lines::CutLines;
using kavrin::mail_lines::FindLineEnd;

std::size_t PlainLineEnd(std::string_view text, std::size_t from)
{
    for (std::size_t i = from; i < text.size(); ++i)
        if (text[i] == '\r' || text[i] == '\n')
            return i;
    return std::string_view::npos;
}

} // namespace

TEST(MailLines, FindLineEndAgreesWithTheByteByByteSearch)
{
    // Texts of up to 70 bytes with no end, one end or two ends anywhere;
    // the filler holds NUL and 8-bit bytes, which are no line ends.
    for (std::size_t size = 0; size <= 70; ++size) {
        std::string filler(size, 'a');
        for (std::size_t i = 0; i < size; ++i)
            filler[i] = "a\0\xe4\x0c\x0e\x8d\x8a"[i % 7];
        std::vector<std::string> texts = {filler};
        for (std::size_t at = 0; at < size; ++at) {
            for (const char end : {'\r', '\n'}) {
                std::string one = filler;
                one[at] = end;
                texts.push_back(one);
                if (at + 17 < size) {
                    one[at + 17] = end == '\r' ? '\n' : '\r';
                    texts.push_back(one);
                }
            }
        }
        for (const std::string& text : texts)
            for (std::size_t from = 0; from <= size + 1; ++from)
                ASSERT_EQ(FindLineEnd(text, from), PlainLineEnd(text, from))
                    << "size " << size << " from " << from << " text " << testing::PrintToString(text);
    }
}

TEST(MailLines, CutLinesEndsLinesAtCrLfBareLfAndBareCr)
{
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    };
    const std::string longLine(40, 'x');
    const std::vector<Case> cases = {
        {"", {""}},
        {"no end", {"no end"}},
        {"a\r\nb\nc\rd", {"a", "b", "c", "d"}},
        {"a\r\r\nb\r\n", {"a", "", "b"}},
        {"\n\r\n\r", {"", "", ""}},
        {longLine + "\r\n" + longLine + "\r" + longLine + "\n" + longLine,
         {longLine, longLine, longLine, longLine}},
        {longLine + "\r", {longLine}},
        {std::string(1, '\0') + "\r\n", {std::string(1, '\0')}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> lines;
        CutLines(c.text, [&lines](std::string_view line) { lines.emplace_back(line); });
        EXPECT_EQ(lines, c.lines) << testing::PrintToString(c.text);
    }
}
