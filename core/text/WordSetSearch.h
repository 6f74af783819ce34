// WordSetSearch: which of many words a text holds, found in one pass over
// the text, however many words there are.
//
// The words are bytes; a word is held when it occurs anywhere in the text,
// byte for byte (what std::string_view::find says). Of the words held, the
// one with the lowest index is reported, so a list's order still decides
// which entry names a verdict.
//
// The words are compiled once into an Aho-Corasick automaton kept in flat
// arrays (a node costs 13 bytes; a node's children sit side by side, sorted
// by byte), so a search costs a few steps per byte of text, and a list of
// 100,000 words costs a few megabytes and no search time beyond a short one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavrin {

class WordSetSearch {
public:
    WordSetSearch() = default;
    // Empty words are left out: they would be held by every text.
    explicit WordSetSearch(const std::vector<std::string>& words);

    [[nodiscard]] bool Empty() const { return m_label.size() <= 1; }

    // The lowest index, below `before`, of the words the text holds.
    [[nodiscard]] std::optional<std::size_t> FirstHeld(std::string_view text,
                                                      std::size_t before = static_cast<std::size_t>(-1)) const;

private:
    using Node = std::uint32_t;
    static constexpr Node kRoot = 0;
    static constexpr std::uint32_t kNoWord = UINT32_MAX;

    [[nodiscard]] std::optional<Node> Child(Node node, unsigned char byte) const;
    [[nodiscard]] Node Step(Node node, unsigned char byte) const;

    // By node, in breadth-first order: the byte that leads to it, where its
    // children begin (they end where the next node's begin), where it goes
    // when the next byte has no child, and the lowest word index that ends
    // here or at any of its suffixes.
    std::vector<unsigned char> m_label;
    std::vector<Node> m_firstChild;
    std::vector<Node> m_fallback;
    std::vector<std::uint32_t> m_lowestWord;
    // The root's moves for every byte, which most bytes of a text take.
    std::array<Node, 256> m_fromRoot{};
};

} // namespace kavrin
