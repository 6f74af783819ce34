// The word-set search against the plain search it replaces: the lowest
// index of the words that std::string_view::find finds in the text.
#include "core/text/UnicodeFold.h"
#include "core/text/WordSetSearch.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

using kavrin::WordSetSearch;

namespace {

std::optional<std::size_t> PlainFirstHeld(const std::vector<std::string>& words, std::string_view text,
                                          std::size_t before = static_cast<std::size_t>(-1))
{
    for (std::size_t i = 0; i < words.size() && i < before; ++i)
        if (!words[i].empty() && text.find(words[i]) != std::string_view::npos)
            return i;
    return std::nullopt;
}

std::vector<std::string> Folded(std::vector<std::string> words)
{
    for (std::string& word : words)
        word = kavrin::FoldForMatch(word);
    return words;
}

} // namespace

TEST(WordSetSearch, FindsTheLowestIndexTheTextHolds)
{
    const struct {
        std::vector<std::string> words;
        const char* text;
        std::optional<std::size_t> first;
    } cases[] = {
        {{}, "anything", std::nullopt},
        {{"", ""}, "anything", std::nullopt}, // an empty word is never held
        {{"absent"}, "", std::nullopt},
        {{"he", "she", "his", "hers"}, "ushers", 0},  // overlapping words
        {{"hers", "she", "he"}, "ushers", 0},
        {{"his", "she"}, "ushers", 1},
        {{"pills", "ill"}, "cheap pills", 0},          // a word inside another
        {{"ill", "pills"}, "cheap pills", 0},
        {{"xpills", "ill"}, "cheap pills", 1},
        {{"cheap", "zzz"}, "cheap pills", 0},          // at the start
        {{"zzz", "pills"}, "cheap pills", 1},          // at the end
        {{"cheap pills"}, "cheap pills", 0},           // the whole text
        {{"cheap pills!"}, "cheap pills", std::nullopt}, // longer than the text
        {{"aab", "ab"}, "aaab", 0},                    // found only by falling back
        {{"abcd", "bcx", "c"}, "abcx", 1},
        {{"dup", "x", "dup"}, "a dup", 0},             // copies keep their first index
        {{"x", "dup", "dup"}, "a dup", 1},
        {{"\xff\x80", "\x7f"}, "a\xff\x80z", 0},      // bytes above 127 compare as bytes
        {{"überraschung", "größe"}, "eine große überraschung", 0},
        {{"größe", "überraschung"}, "eine große überraschung", 1},
        {{"groß"}, "grosse", std::nullopt},            // unfolded words are bytes
    };
    for (const auto& c : cases) {
        const WordSetSearch search(c.words);
        EXPECT_EQ(search.FirstHeld(c.text), c.first) << c.text;
        EXPECT_EQ(search.FirstHeld(c.text), PlainFirstHeld(c.words, c.text)) << c.text;
    }
}

// Folded as the word lists fold, non-ASCII entries meet non-ASCII text
// exactly as the plain search does.
TEST(WordSetSearch, AgreesWithThePlainSearchOnFoldedText)
{
    const std::vector<std::string> words = Folded({"ÜBERRASCHUNG", "Größe", "СКИДКА", "προσφορά", "Łódź", "SS",
                                                   "straße", "ä", "viagra", "V1AGRA", "casino", "sino"});
    const char* const texts[] = {
        "Eine ÜBERRASCHUNG", "GROSSE Auswahl", "скидка!", "ΝΈΑ ΠΡΟΣΦΟΡΆ", "z łódź", "Die Strasse",
        "Käse", "Online-Casino", "nothing to see", "",
    };
    const WordSetSearch search(words);
    for (const char* text : texts) {
        const std::string folded = kavrin::FoldForMatch(text);
        for (std::size_t before : {std::size_t{0}, std::size_t{3}, words.size(), static_cast<std::size_t>(-1)})
            EXPECT_EQ(search.FirstHeld(folded, before), PlainFirstHeld(words, folded, before))
                << text << " before " << before;
    }
}

// Many random words over a small alphabet overlap, nest and share every
// suffix: the cases where an automaton's fallbacks go wrong.
TEST(WordSetSearch, AgreesWithThePlainSearchOnRandomOverlappingWords)
{
    std::mt19937 random(20261214);
    const auto randomText = [&](std::size_t most) {
        std::uniform_int_distribution<std::size_t> length(0, most);
        std::uniform_int_distribution<int> letter(0, 3);
        std::string text(length(random), 'a');
        for (char& c : text)
            c = static_cast<char>("ab\xc3\xa4"[letter(random)]);
        return text;
    };
    for (int round = 0; round < 200; ++round) {
        std::vector<std::string> words(1 + round % 40);
        for (std::string& word : words)
            word = randomText(6);
        const WordSetSearch search(words);
        for (int t = 0; t < 20; ++t) {
            const std::string text = randomText(40);
            const std::size_t before = t % 2 ? words.size() : random() % (words.size() + 1);
            ASSERT_EQ(search.FirstHeld(text, before), PlainFirstHeld(words, text, before))
                << "round " << round << " text " << text;
        }
    }
}

// Words over many different bytes make more nodes of the first levels than
// get a full row of moves, so a text's steps cross between nodes with rows,
// nodes without, and the deeper ones, in both directions.
TEST(WordSetSearch, AgreesWithThePlainSearchWhenTheFirstLevelsAreWide)
{
    std::mt19937 random(14122026);
    const auto randomText = [&](std::size_t shortest, std::size_t most) {
        std::uniform_int_distribution<std::size_t> length(shortest, most);
        std::uniform_int_distribution<int> byte(0, 99);
        std::string text(length(random), 'a');
        for (char& c : text)
            c = static_cast<char>(byte(random) < 90 ? 0x20 + byte(random) : 0xc0 + byte(random) % 32);
        return text;
    };
    std::vector<std::string> words(6000);
    for (std::string& word : words)
        word = randomText(2, 6);
    // Some words run deep into each other, as a list's long entries do.
    for (std::size_t i = 0; i < 200; ++i)
        words[random() % words.size()] = words[random() % words.size()] + randomText(1, 4);
    const WordSetSearch search(words);
    for (int t = 0; t < 300; ++t) {
        std::string text = randomText(0, 60);
        if (t % 3 == 0)
            text.insert(text.size() / 2, words[random() % words.size()]);
        const std::size_t before = t % 2 ? words.size() : random() % (words.size() + 1);
        ASSERT_EQ(search.FirstHeld(text, before), PlainFirstHeld(words, text, before)) << "text " << t;
    }
}
