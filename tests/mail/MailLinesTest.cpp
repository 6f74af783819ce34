// The line searches every received byte passes through: they look at
// blocks of bytes at a time, so their answers are compared with the plain
// definitions (the first CR or LF from a position; the lines that are
// stored form as they are) for line ends and faults at every place of a
// block, near its edges and after its end, from every start.
#include "mail/message/MailLines.h"
#include "tests/support/LineEndTexts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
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
    // Texts of up to 70 bytes with no end, one end or two ends anywhere.
    for (std::size_t size = 0; size <= 70; ++size) {
        const std::vector<std::string> texts = kavrin::test::TextsWithLineEnds(size, 17);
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

namespace {

// The line ends (just after the LF) of the stored-form lines from `from`,
// each with the measure of the lines up to it, taken line by line.
std::vector<std::pair<std::size_t, std::size_t>> PlainStoredLineEnds(std::string_view text, std::size_t from)
{
    std::vector<std::pair<std::size_t, std::size_t>> ends;
    std::size_t measure = 0;
    for (std::size_t pos = from;;) {
        const std::size_t end = PlainLineEnd(text, pos);
        if (end == std::string_view::npos || text[end] != '\r' || end + 1 == text.size() ||
            text[end + 1] != '\n' || text[pos] == '.')
            return ends;
        measure += end - pos + 1;
        pos = end + 2;
        ends.emplace_back(pos, measure);
    }
}

} // namespace

TEST(MailLines, StoredRunIsTheLongestRunOfStoredLinesWithinTheBudget)
{
    using kavrin::mail_lines::StoredRunAt;
    // Lines of stored form with one fault each, at every place around the
    // blocks of the line search (16 and 32 bytes) and of the block walk (64
    // bytes): a bare LF, a bare CR, CR CR LF, a leading ".", an LF first;
    // and texts cut inside a CR LF. One line is longer than a block.
    std::vector<std::string> texts;
    std::string clean;
    for (std::size_t i = 0; i < 12; ++i)
        clean += std::string(i == 7 ? 70 : i * 5 % 23, static_cast<char>('a' + i)) + "\r\n";
    texts.push_back(clean);
    for (std::size_t at = 0; at < clean.size(); ++at) {
        for (const char* fault : {"\n", "\r", "\r\r\n", ".", "\r\n.", "\n."}) {
            texts.push_back(clean.substr(0, at) + fault + clean.substr(at));
            texts.push_back(clean.substr(0, at));
        }
        std::string dotted = clean;
        dotted[at] = '.';
        texts.push_back(dotted);
    }
    for (const std::string& text : texts) {
        for (std::size_t from = 0; from < text.size(); ++from) {
            if (from > 0 && text[from - 1] != '\n')
                continue; // a run starts at a line's start
            const auto ends = PlainStoredLineEnds(text, from);
            for (const std::size_t budget : {std::size_t{0}, std::size_t{20}, std::size_t{47}, ~std::size_t{0}}) {
                SCOPED_TRACE(testing::PrintToString(text) + " from " + std::to_string(from) + " budget " +
                             std::to_string(budget));
                std::pair<std::size_t, std::size_t> want{from, 0};
                for (const auto& end : ends)
                    if (end.second <= budget)
                        want = end;
                const auto run = StoredRunAt(text, from, budget);
                EXPECT_EQ(from + run.bytes, want.first);
                EXPECT_EQ(run.measure, want.second);
            }
        }
    }
}
