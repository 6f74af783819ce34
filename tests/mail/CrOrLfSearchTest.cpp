// The CR/LF search of the sending side looks at blocks of 16 or 32 bytes:
// each width this processor runs is compared with the plain definition
// (the first CR or LF from a position) for ends at every place of a block,
// near its edges and after its end, from every start.
#include "mail/message/CrOrLfSearch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kavrin::mail_lines::CrOrLfSearch;

const char* PlainCrOrLf(const char* from, const char* end)
{
    while (from < end && *from != '\r' && *from != '\n')
        ++from;
    return from;
}

} // namespace

TEST(CrOrLfSearch, EveryWidthAgreesWithTheByteByByteSearch)
{
    std::vector<std::pair<const char*, CrOrLfSearch>> searches = {
        {"narrow", kavrin::mail_lines::NarrowCrOrLfSearch()}, {"best", kavrin::mail_lines::BestCrOrLfSearch()}};
    if (const CrOrLfSearch wide = kavrin::mail_lines::WideCrOrLfSearch())
        searches.emplace_back("wide", wide);
    // Texts of up to 100 bytes with no end, one end or two ends anywhere;
    // the filler holds NUL and 8-bit bytes (CR and LF with the high bit
    // among them), which are no line ends.
    for (std::size_t size = 0; size <= 100; ++size) {
        std::string filler(size, 'a');
        for (std::size_t i = 0; i < size; ++i)
            filler[i] = "a\0\xe4\x0c\x0e\x8d\x8a"[i % 7];
        std::vector<std::string> texts = {filler};
        for (std::size_t at = 0; at < size; ++at) {
            for (const char end : {'\r', '\n'}) {
                std::string one = filler;
                one[at] = end;
                texts.push_back(one);
                if (at + 33 < size) {
                    one[at + 33] = end == '\r' ? '\n' : '\r';
                    texts.push_back(one);
                }
            }
        }
        for (const std::string& text : texts) {
            const char* const end = text.data() + text.size();
            for (std::size_t from = 0; from <= size; ++from)
                for (const auto& [name, search] : searches)
                    ASSERT_EQ(search(text.data() + from, end) - text.data(), PlainCrOrLf(text.data() + from, end) - text.data())
                        << name << ": size " << size << " from " << from << " text " << testing::PrintToString(text);
        }
    }
}
