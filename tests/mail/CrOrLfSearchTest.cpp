// The CR/LF search of the sending side looks at blocks of 16 or 32 bytes:
// each width this processor runs is compared with the plain definition
// (the first CR or LF from a position) for ends at every place of a block,
// near its edges and after its end, from every start.
#include "mail/message/CrOrLfSearch.h"
#include "tests/support/LineEndTexts.h"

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
    // Texts of up to 100 bytes with no end, one end or two ends anywhere.
    for (std::size_t size = 0; size <= 100; ++size) {
        const std::vector<std::string> texts = kavrin::test::TextsWithLineEnds(size, 33);
        for (const std::string& text : texts) {
            const char* const end = text.data() + text.size();
            for (std::size_t from = 0; from <= size; ++from)
                for (const auto& [name, search] : searches)
                    ASSERT_EQ(search(text.data() + from, end) - text.data(), PlainCrOrLf(text.data() + from, end) - text.data())
                        << name << ": size " << size << " from " << from << " text " << testing::PrintToString(text);
        }
    }
}
