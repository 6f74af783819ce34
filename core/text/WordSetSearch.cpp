// The word-set automaton: built from the words in sorted order, so the trie
// comes out with each node's children already sorted, then laid out breadth
// first, which puts every node's children side by side and computes each
// node's fallback from nodes laid out before it.
#include "core/text/WordSetSearch.h"

#include <algorithm>

namespace kavrin {

namespace {

// The trie as it is built: a node's children are a list through their
// siblings, appended in byte order.
struct TrieUnderConstruction {
    static constexpr std::uint32_t kNone = UINT32_MAX;

    std::vector<unsigned char> label{0};
    std::vector<std::uint32_t> firstChild{kNone};
    std::vector<std::uint32_t> lastChild{kNone};
    std::vector<std::uint32_t> nextSibling{kNone};
    std::vector<std::uint32_t> word{kNone};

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

TrieUnderConstruction BuildTrie(const std::vector<std::string>& words)
{
    std::vector<std::uint32_t> order;
    for (std::size_t i = 0; i < words.size(); ++i)
        if (!words[i].empty())
            order.push_back(static_cast<std::uint32_t>(i));
    // Sorted by bytes, and among equal words by index, so a word's node
    // keeps the lowest index of its copies. std::string compares its bytes
    // unsigned, the order the children must have.
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        const int c = words[a].compare(words[b]);
        return c != 0 ? c < 0 : a < b;
    });

    TrieUnderConstruction trie;
    // The nodes along the word inserted last: path[k] is reached by its
    // first k bytes. A word sorted after it shares a prefix with it and
    // branches off with a greater byte, so its new node is its parent's
    // last child.
    std::vector<std::uint32_t> path{0};
    const std::string* previous = nullptr;
    for (const std::uint32_t index : order) {
        const std::string& word = words[index];
        std::size_t shared = 0;
        if (previous) {
            const std::size_t most = std::min(previous->size(), word.size());
            while (shared < most && (*previous)[shared] == word[shared])
                ++shared;
        }
        path.resize(shared + 1);
        for (std::size_t k = shared; k < word.size(); ++k)
            path.push_back(trie.AppendChild(path[k], static_cast<unsigned char>(word[k])));
        std::uint32_t& at = trie.word[path[word.size()]];
        at = std::min(at, index);
        previous = &word;
    }
    return trie;
}

} // namespace

WordSetSearch::WordSetSearch(const std::vector<std::string>& words)
{
    const TrieUnderConstruction trie = BuildTrie(words);
    const std::size_t count = trie.label.size();
    m_label.reserve(count);
    m_firstChild.reserve(count + 1);
    m_fallback.reserve(count);
    m_lowestWord.reserve(count);
    m_fromRoot.fill(kRoot);

    // Breadth first: byTrie[n] is the trie node laid out as node n.
    std::vector<std::uint32_t> byTrie{0};
    byTrie.reserve(count);
    m_label.push_back(0);
    m_fallback.push_back(kRoot);
    m_lowestWord.push_back(kNoWord);
    for (Node node = 0; node < byTrie.size(); ++node) {
        m_firstChild.push_back(static_cast<Node>(byTrie.size()));
        for (std::uint32_t child = trie.firstChild[byTrie[node]]; child != TrieUnderConstruction::kNone;
             child = trie.nextSibling[child]) {
            const auto laidOut = static_cast<Node>(byTrie.size());
            const unsigned char byte = trie.label[child];
            byTrie.push_back(child);
            m_label.push_back(byte);
            // The longest proper suffix that is a path of the trie: found
            // from the parent's, which lies nearer the root and so was laid
            // out, with its children, before this node.
            const Node fallback = node == kRoot ? kRoot : Step(m_fallback[node], byte);
            m_fallback.push_back(fallback);
            m_lowestWord.push_back(std::min(trie.word[child], m_lowestWord[fallback]));
            if (node == kRoot)
                m_fromRoot[byte] = laidOut;
        }
    }
    m_firstChild.push_back(static_cast<Node>(byTrie.size()));
}

std::optional<WordSetSearch::Node> WordSetSearch::Child(Node node, unsigned char byte) const
{
    const auto begin = m_label.begin() + m_firstChild[node];
    const auto end = m_label.begin() + m_firstChild[node + 1];
    const auto found = std::lower_bound(begin, end, byte);
    if (found == end || *found != byte)
        return std::nullopt;
    return static_cast<Node>(found - m_label.begin());
}

WordSetSearch::Node WordSetSearch::Step(Node node, unsigned char byte) const
{
    for (;;) {
        if (node == kRoot)
            return m_fromRoot[byte];
        if (const auto child = Child(node, byte))
            return *child;
        node = m_fallback[node];
    }
}

std::optional<std::size_t> WordSetSearch::FirstHeld(std::string_view text, std::size_t before) const
{
    if (Empty())
        return std::nullopt;
    std::uint32_t lowest = kNoWord;
    Node node = kRoot;
    for (const char c : text) {
        node = Step(node, static_cast<unsigned char>(c));
        lowest = std::min(lowest, m_lowestWord[node]);
        if (lowest == 0)
            break; // nothing can come before the first word
    }
    if (lowest == kNoWord || lowest >= before)
        return std::nullopt;
    return lowest;
}

} // namespace kavrin
