// The search for POP3 lines that begin with ".": each width finds what a
// byte-by-byte look finds, wherever the line ends and dots fall in a block.
#include "mail/fetch/DotLineSearch.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

namespace kavrin::test {
namespace {

// The index of the "." that begins a line after the first one, or the size.
std::size_t DotLineByLooking(const std::string& text)
{
    for (std::size_t i = 2; i < text.size(); ++i)
        if (text[i] == '.' && text[i - 1] == '\n' && text[i - 2] == '\r')
            return i;
    return text.size();
}

TEST(DotLineSearch, EachWidthFindsTheLineThatBeginsWithADot)
{
    std::vector<std::pair<const char*, DotLineSearch>> searches = {{"narrow", NarrowDotLineSearch()},
                                                                  {"best", BestDotLineSearch()}};
    if (DotLineSearch wide = WideDotLineSearch())
        searches.emplace_back("wide", wide);
    // Texts of the bytes that matter, dense enough that every block holds
    // several candidates, of every length around the block sizes.
    std::mt19937 random(36);
    const char bytes[] = {'\r', '\n', '.', 'a'};
    for (int round = 0; round < 4000; ++round) {
        std::string text(static_cast<std::size_t>(random() % 100), 'a');
        for (char& c : text)
            c = bytes[random() % 4];
        for (const auto& [name, search] : searches)
            ASSERT_EQ(search(text.data(), text.size()), DotLineByLooking(text))
                << name << " " << testing::PrintToString(text);
    }
    // A dot after a bare LF, or one at the very start, begins no line here.
    for (const auto& [name, search] : searches) {
        const std::string text = ".a\n." + std::string(40, 'x') + "\r\n.";
        EXPECT_EQ(search(text.data(), text.size()), text.size() - 1) << name;
    }
}

} // namespace
} // namespace kavrin::test
