// WordSetSearch: which of many words a text holds, found in one pass over
// the text, however many words there are.
//
// The words are bytes; a word is held when it occurs anywhere in the text,
// byte for byte (what std::string_view::find says). Of the words held, the
// one with the lowest index is reported, so a list's order still decides
// which entry names a verdict.
//
// The words are compiled once into an Aho-Corasick automaton kept in flat
// arrays. The nodes of the first levels (the root and the nodes up to three
// bytes deep, where two of three steps of a text end) each have a full row
// of moves, one for each byte that the words hold, so a step there costs
// one load; a byte that no word holds leads back to the root at once. A
// deeper node (16 bytes) keeps its children side by side, where the step
// goes on, and goes back to a shallower node for a byte it has no child
// for. 100,000 words of real text cost about 6.5 MB, and a search of real
// text about twice what a list of 1,000 words does.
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
    explicit WordSetSearch(const std::vector<std::string_view>& words);
    explicit WordSetSearch(const std::vector<std::string>& words);

    [[nodiscard]] bool Empty() const { return m_nodes.size() <= 1; }

    // The lowest index, below `before`, of the words the text holds.
    [[nodiscard]] std::optional<std::size_t> FirstHeld(std::string_view text,
                                                      std::size_t before = static_cast<std::size_t>(-1)) const;

private:
    using NodeId = std::uint32_t;
    static constexpr NodeId kRoot = 0;
    static constexpr std::uint32_t kNoWord = UINT32_MAX;
    // Nodes up to this many bytes deep have a full row of moves.
    static constexpr std::size_t kRowDepth = 3;

    // 16 bytes: a step reads its node, and its children's labels lie in
    // the records that it then goes on with.
    struct Node {
        NodeId firstChild;        // its children are nodes firstChild..firstChild + children - 1
        NodeId fallback;          // the longest proper suffix that is a node
        std::uint32_t lowestWord; // the lowest word index ending here or at a suffix
        std::uint16_t children;
        unsigned char label;      // the byte that leads to it
    };

    [[nodiscard]] NodeId Step(NodeId node, unsigned char byte) const;
    [[nodiscard]] std::optional<NodeId> Child(NodeId node, unsigned char byte) const;

    // By node, in breadth-first order.
    std::vector<Node> m_nodes;
    // By byte, its column in the rows: 0 for a byte that no word holds,
    // which leads back to the root from anywhere.
    std::array<unsigned char, 256> m_column{};
    std::size_t m_columns = 1;
    // Nodes below m_rowNodes (the first levels, laid out first) have their
    // moves in m_rows[node * m_columns + column].
    NodeId m_rowNodes = 0;
    std::vector<NodeId> m_rows;
};

} // namespace kavrin
