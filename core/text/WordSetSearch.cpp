// The word-set automaton: built from the words in sorted order, so the trie
// comes out with each node's children already sorted, then laid out breadth
// first, which puts every node's children side by side and computes each
// node's fallback, and each first-level node's row of moves, from nodes
// laid out before it.
#include "core/text/WordSetSearch.h"

#include <algorithm>

namespace kavrin {

namespace {

// Rows cost 4 bytes for each byte that the words hold: a list whose words
// begin with every three bytes would otherwise need gigabytes of them.
// Beyond this, nodes look their children up as the deeper ones do.
constexpr std::size_t kMostRowBytes = 2u << 20;

// Children of a deeper node are few; past this many a binary search beats
// looking at each.
constexpr std::uint32_t kLinearChildren = 8;

// The trie as it is built: a node's children are a list through their
// siblings, appended in byte order.
struct TrieUnderConstruction {
    static constexpr std::uint32_t kNone = UINT32_MAX;

    explicit TrieUnderConstruction(std::size_t nodes)
    {
        for (auto* v : {&firstChild, &lastChild, &nextSibling, &word})
            v->reserve(nodes);
        label.reserve(nodes);
        label.push_back(0);
        firstChild.push_back(kNone);
        lastChild.push_back(kNone);
        nextSibling.push_back(kNone);
        word.push_back(kNone);
    }

    std::vector<unsigned char> label;
    std::vector<std::uint32_t> firstChild;
    std::vector<std::uint32_t> lastChild;
    std::vector<std::uint32_t> nextSibling;
    std::vector<std::uint32_t> word;

    std::uint32_t AppendChild(std::uint32_t parent, unsigned char byte)
    {
        const auto node = static_cast<std::uint32_t>(label.size());
        label.push_back(byte);
        firstChild.push_back(kNone);
        lastChild.push_back(kNone);
        nextSibling.push_back(kNone);
        word.push_back(kNone);
        if (lastChild[parent] == kNone)
            firstChild[parent] = node;
        else
            nextSibling[lastChild[parent]] = node;
        lastChild[parent] = node;
        return node;
    }
};

TrieUnderConstruction BuildTrie(const std::vector<std::string_view>& words)
{
    std::vector<std::uint32_t> order;
    order.reserve(words.size());
    for (std::size_t i = 0; i < words.size(); ++i)
        if (!words[i].empty())
            order.push_back(static_cast<std::uint32_t>(i));
    // Sorted by bytes, and among equal words by index, so a word's node
    // keeps the lowest index of its copies. Bytes compare unsigned
    // (char_traits<char>), the order the children must have.
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        const int c = words[a].compare(words[b]);
        return c != 0 ? c < 0 : a < b;
    });

    // Each word adds a node for every byte past the prefix it shares with
    // the word before it: counted first, the arrays are made at their size
    // once instead of doubling their way up (a compile's peak of memory).
    const auto sharedPrefix = [](std::string_view a, std::string_view b) {
        std::size_t shared = 0;
        const std::size_t most = std::min(a.size(), b.size());
        while (shared < most && a[shared] == b[shared])
            ++shared;
        return shared;
    };
    std::size_t nodes = 1;
    std::string_view previous;
    for (const std::uint32_t index : order) {
        nodes += words[index].size() - sharedPrefix(previous, words[index]);
        previous = words[index];
    }
    TrieUnderConstruction trie(nodes);
    // The nodes along the word inserted last: path[k] is reached by its
    // first k bytes. A word sorted after it shares a prefix with it and
    // branches off with a greater byte, so its new node is its parent's
    // last child.
    std::vector<std::uint32_t> path{0};
    previous = {};
    for (const std::uint32_t index : order) {
        const std::string_view word = words[index];
        const std::size_t shared = sharedPrefix(previous, word);
        path.resize(shared + 1);
        for (std::size_t k = shared; k < word.size(); ++k)
            path.push_back(trie.AppendChild(path[k], static_cast<unsigned char>(word[k])));
        std::uint32_t& at = trie.word[path[word.size()]];
        at = std::min(at, index);
        previous = word;
    }
    return trie;
}

std::vector<std::string_view> Views(const std::vector<std::string>& words)
{
    return {words.begin(), words.end()};
}

} // namespace

WordSetSearch::WordSetSearch(const std::vector<std::string>& words) : WordSetSearch(Views(words)) {}

WordSetSearch::WordSetSearch(const std::vector<std::string_view>& words)
{
    TrieUnderConstruction trie = BuildTrie(words);
    const std::size_t count = trie.label.size();
    for (std::size_t n = 1; n < count; ++n)
        m_column[trie.label[n]] = 1;
    for (unsigned char& column : m_column)
        if (column)
            column = static_cast<unsigned char>(m_columns++);
    const std::size_t mostRows = std::max<std::size_t>(1, kMostRowBytes / (m_columns * sizeof(NodeId)));
    m_nodes.reserve(count);
    m_rows.reserve(std::min(count, mostRows) * m_columns);

    // Breadth first: byTrie[n] is the trie node laid out as node n, and
    // depth[n] how many bytes lead to it.
    std::vector<std::uint32_t> byTrie{0};
    byTrie.reserve(count);
    std::vector<unsigned char> depth{0};
    depth.reserve(count);
    m_nodes.push_back({0, kRoot, kNoWord, 0, 0});
    for (NodeId node = 0; node < byTrie.size(); ++node) {
        m_nodes[node].firstChild = static_cast<NodeId>(byTrie.size());
        std::uint16_t children = 0;
        for (std::uint32_t child = trie.firstChild[byTrie[node]]; child != TrieUnderConstruction::kNone;
             child = trie.nextSibling[child]) {
            const unsigned char byte = trie.label[child];
            byTrie.push_back(child);
            depth.push_back(static_cast<unsigned char>(std::min<std::size_t>(depth[node] + 1u, 255u)));
            ++children;
            // The longest proper suffix that is a path of the trie: found
            // from the parent's, which lies nearer the root and so was laid
            // out, with its children and its row, before this node.
            const NodeId fallback = node == kRoot ? kRoot : Step(m_nodes[node].fallback, byte);
            m_nodes.push_back({0, fallback, std::min(trie.word[child], m_nodes[fallback].lowestWord), 0, byte});
        }
        m_nodes[node].children = children;
        // Nodes are laid out by depth, so the first levels come first and
        // their rows stay one block; each row starts from its fallback's,
        // which lies nearer the root.
        if (node == m_rowNodes && depth[node] <= kRowDepth && m_rowNodes < mostRows) {
            m_rows.resize((static_cast<std::size_t>(node) + 1) * m_columns);
            NodeId* const row = &m_rows[static_cast<std::size_t>(node) * m_columns];
            if (node == kRoot)
                std::fill(row, row + m_columns, kRoot);
            else
                std::copy_n(&m_rows[static_cast<std::size_t>(m_nodes[node].fallback) * m_columns], m_columns, row);
            for (NodeId child = m_nodes[node].firstChild; child < byTrie.size(); ++child)
                row[m_column[m_nodes[child].label]] = child;
            ++m_rowNodes;
        }
    }
    m_rows.shrink_to_fit();
}

std::optional<WordSetSearch::NodeId> WordSetSearch::Child(NodeId node, unsigned char byte) const
{
    const Node& parent = m_nodes[node];
    const auto first = m_nodes.begin() + parent.firstChild;
    const auto last = first + parent.children;
    if (parent.children <= kLinearChildren) {
        for (auto child = first; child != last; ++child)
            if (child->label == byte)
                return static_cast<NodeId>(child - m_nodes.begin());
        return std::nullopt;
    }
    const auto found =
        std::lower_bound(first, last, byte, [](const Node& child, unsigned char b) { return child.label < b; });
    if (found == last || found->label != byte)
        return std::nullopt;
    return static_cast<NodeId>(found - m_nodes.begin());
}

WordSetSearch::NodeId WordSetSearch::Step(NodeId node, unsigned char byte) const
{
    while (node >= m_rowNodes) {
        if (const auto child = Child(node, byte))
            return *child;
        node = m_nodes[node].fallback;
    }
    return m_rows[static_cast<std::size_t>(node) * m_columns + m_column[byte]];
}

std::optional<std::size_t> WordSetSearch::FirstHeld(std::string_view text, std::size_t before) const
{
    if (Empty())
        return std::nullopt;
    std::uint32_t lowest = kNoWord;
    NodeId node = kRoot;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (m_column[byte] == 0) {
            node = kRoot; // which holds no word
            continue;
        }
        node = Step(node, byte);
        lowest = std::min(lowest, m_nodes[node].lowestWord);
        if (lowest == 0)
            break; // nothing can come before the first word
    }
    if (lowest == kNoWord || lowest >= before)
        return std::nullopt;
    return lowest;
}

} // namespace kavrin
