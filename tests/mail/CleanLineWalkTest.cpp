// The walk over blocks of stored lines: each width this processor runs takes
// the same lines as the byte-by-byte one and as their definition, for line
// ends, dots and faults at every place around the blocks' edges, among NUL,
// 8-bit bytes and CR or LF with the high bit set.
#include "mail/message/CleanLineWalk.h"
#include "tests/support/LineEndTexts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kavrin::mail_lines::CleanLines;
using kavrin::mail_lines::CleanLineWalk;
using kavrin::mail_lines::kCleanBlockBytes;

// The definition: the lines that end in the whole blocks before `limit`,
// up to the first block in which a line begins with ".", an LF has no CR
// before it, a CR has something else than LF after it, or whose first byte
// is not the LF of a CR that ended the block before.
CleanLines CleanLinesByDefinition(const std::string& text, std::size_t limit)
{
    CleanLines clean;
    for (std::size_t block = 0; block + kCleanBlockBytes <= limit; block += kCleanBlockBytes) {
        const std::size_t blockEnd = block + kCleanBlockBytes;
        CleanLines lines = clean;
        for (std::size_t i = block; i < blockEnd; ++i) {
            const bool lineStart = i == 0 || text[i - 1] == '\n';
            const bool crBefore = i > 0 && text[i - 1] == '\r';
            if ((lineStart && text[i] == '.') || (text[i] == '\n' && !crBefore) ||
                (text[i] == '\r' && i + 1 < blockEnd && text[i + 1] != '\n') || (i == block && crBefore && text[i] != '\n'))
                return clean;
            if (text[i] == '\n')
                lines = {i + 1, lines.lines + 1};
        }
        clean = lines;
    }
    return clean;
}

} // namespace

TEST(CleanLineWalk, EveryWidthTakesTheLinesOfTheDefinition)
{
    std::vector<std::pair<const char*, CleanLineWalk>> walks = {
        {"plain", kavrin::mail_lines::PlainCleanLineWalk()}, {"best", kavrin::mail_lines::BestCleanLineWalk()}};
    if (const CleanLineWalk narrow = kavrin::mail_lines::NarrowCleanLineWalk())
        walks.emplace_back("narrow", narrow);
    if (const CleanLineWalk wide = kavrin::mail_lines::WideCleanLineWalk())
        walks.emplace_back("wide", wide);
    // Stored lines of 0 to 22 bytes over three blocks, with one mark put at
    // every place: a bare CR or LF, a dot, a CR LF.
    std::string clean;
    for (std::size_t i = 0; clean.size() < 3 * kCleanBlockBytes + 10; ++i)
        clean += std::string(i * 5 % 23, static_cast<char>("a\0\xe4\x8d\x8a"[i % 5])) + "\r\n";
    std::vector<std::string> texts = {clean};
    for (std::size_t at = 0; at < clean.size(); ++at)
        for (const char* mark : {"\r", "\n", ".", "\r\n"}) {
            texts.push_back(clean.substr(0, at) + mark + clean.substr(at));
            std::string put = clean;
            put[at] = mark[0];
            texts.push_back(put);
        }
    for (const std::string& text : texts) {
        for (const std::size_t limit : {std::size_t{0}, kCleanBlockBytes - 1, kCleanBlockBytes + 7, text.size()}) {
            const CleanLines want = CleanLinesByDefinition(text, std::min(limit, text.size()));
            for (const auto& [name, walk] : walks) {
                const CleanLines got = walk(text.data(), text.data() + std::min(limit, text.size()));
                ASSERT_EQ(got.bytes, want.bytes) << name << " limit " << limit << " " << testing::PrintToString(text);
                ASSERT_EQ(got.lines, want.lines) << name << " limit " << limit << " " << testing::PrintToString(text);
            }
        }
    }
}
