/*
 * Keeps listed messages in a vector, with an index from message number to slot beside it and the
 * ids packed into shared blocks. A slot holds the entry's position plus one, or kListedOnly for a
 * message that is counted but has no entry, together with the flag kSized; a position of 0 means
 * neither. Append, DropLast and SortFrom keep index and entries in step. DropUnsized and Reverse
 * give the index up, after which FindNumber finds nothing and TakeSize refuses.
 */
#include "mail/fetch/ListedMessages.h"

#include <algorithm>
#include <cstring>

namespace kavrin {

// Only reads: a block that was never made counts as 0, whereas SlotFor would allocate it. Numbers
// outside 1 to kDenseNumbers are looked up in the hash map.
uint32_t ListedMessages::Slot(int number) const
{
    if (!m_indexed)
        return 0;
    if (number > 0 && number <= kDenseNumbers) {
        const auto at = static_cast<std::size_t>(number);
        const std::size_t block = at >> kDenseBlockShift;
        return block < m_denseBlocks.size() && m_denseBlocks[block] ? m_denseBlocks[block][at & (kDenseBlockSlots - 1)]
                                                                     : 0;
    }
    const auto it = m_sparseIndex.find(number);
    return it == m_sparseIndex.end() ? 0 : it->second;
}

uint32_t* ListedMessages::SlotFor(int number)
{
    if (number > 0 && number <= kDenseNumbers) {
        const auto at = static_cast<std::size_t>(number);
        const std::size_t block = at >> kDenseBlockShift;
        if (m_denseBlocks.size() <= block)
            m_denseBlocks.resize(block + 1);
        if (!m_denseBlocks[block]) {
            // make_unique sets the array to zero, so the new slots read as not listed.
            m_denseBlocks[block] = std::make_unique<uint32_t[]>(kDenseBlockSlots);
            ++m_denseBlocksMade;
        }
        // The high bits of the number chose the block and the low bits choose the slot, which
        // needs kDenseBlockSlots to be a power of two.
        return &m_denseBlocks[block][at & (kDenseBlockSlots - 1)];
    }
    return &m_sparseIndex[number];
}

// The reference returned holds only until the vector grows or changes order.
cPOP_Message& ListedMessages::Append(int number, int size)
{
    ++m_listed;
    const auto position = static_cast<uint32_t>(m_entries.size());
    cPOP_Message& entry = m_entries.emplace_back();
    entry.m_nNumber = number;
    entry.m_nSize = size;
    if (m_indexed) {
        uint32_t* slot = SlotFor(number);
        // The first entry of a number keeps the slot; a repeated number still gets an entry, but
        // lookups do not lead to it. The first entry of all stores 1, as 0 stands for none.
        if ((*slot & kPositionMask) == 0)
            *slot |= position + 1;
    }
    return entry;
}

// Needs at least one entry. The message stays in m_listed, and the bytes of its id stay in their
// block.
void ListedMessages::DropLast()
{
    const cPOP_Message& last = m_entries.back();
    if (m_indexed) {
        uint32_t* slot = SlotFor(last.m_nNumber);
        // The last entry's stored position equals the size. If the slot names another entry of the
        // same number, it is left alone.
        if ((*slot & kPositionMask) == m_entries.size())
            *slot = (*slot & kSized) | kListedOnly;
    }
    m_entries.pop_back();
}

cPOP_Message* ListedMessages::FindNumber(int number)
{
    const uint32_t position = Slot(number) & kPositionMask;
    return position == 0 || position == kListedOnly ? nullptr : &m_entries[position - 1];
}

bool ListedMessages::TakeSize(int number, int size)
{
    // Tested before SlotFor, which would otherwise make a slot for whatever number comes in.
    if (!m_indexed || !IsListed(number))
        return false;
    uint32_t* slot = SlotFor(number);
    *slot |= kSized;
    const uint32_t position = *slot & kPositionMask;
    if (position != kListedOnly)
        m_entries[position - 1].m_nSize = size;
    return true;
}

ListedMessages::Unsized ListedMessages::DropUnsized()
{
    Unsized dropped;
    if (!m_indexed)
        return dropped;
    // The messages only counted: their slots are all there is of them.
    const auto countListedOnly = [&dropped](uint32_t slot) {
        // An exact match means that kSized is not set. Messages with an entry have another
        // position and are counted in the pass below, so none counts twice.
        if (slot == kListedOnly) {
            ++dropped.listed;
            ++dropped.alreadyDownloaded;
        }
    };
    for (const auto& block : m_denseBlocks)
        if (block)
            std::for_each(block.get(), block.get() + kDenseBlockSlots, countListedOnly);
    for (const auto& [number, slot] : m_sparseIndex)
        countListedOnly(slot);
    const auto unsized = std::remove_if(m_entries.begin(), m_entries.end(), [&](const cPOP_Message& entry) {
        if (Slot(entry.m_nNumber) & kSized)
            return false;
        ++dropped.listed;
        if (entry.m_bAlreadyDownloaded)
            ++dropped.alreadyDownloaded;
        return true;
    });
    m_entries.erase(unsized, m_entries.end());
    m_listed -= dropped.listed;
    // Comes last because the pass above still reads kSized through the index; the erase has made
    // the stored positions wrong.
    DropIndex();
    return dropped;
}

void ListedMessages::SortFrom(std::size_t from,
                              const std::function<bool(const cPOP_Message&, const cPOP_Message&)>& less)
{
    const auto first = m_entries.begin() + static_cast<std::ptrdiff_t>(from);
    if (std::is_sorted(first, m_entries.end(), less))
        return;
    std::sort(first, m_entries.end(), less);
    if (!m_indexed)
        return;
    // Entries before `from` have not moved, so only the later slots get new positions, and each
    // keeps its kSized flag.
    for (std::size_t at = from; at < m_entries.size(); ++at) {
        uint32_t* slot = SlotFor(m_entries[at].m_nNumber);
        *slot = (*slot & kSized) | static_cast<uint32_t>(at + 1);
    }
}

void ListedMessages::DropIndex()
{
    m_indexed = false;
    // Swapping with an empty temporary gives the memory back; clear() would keep the vector's
    // capacity.
    std::vector<std::unique_ptr<uint32_t[]>>().swap(m_denseBlocks);
    m_denseBlocksMade = 0;
    std::unordered_map<int32_t, uint32_t>().swap(m_sparseIndex);
}

void ListedMessages::Reverse()
{
    std::reverse(m_entries.begin(), m_entries.end());
    DropIndex();
}

void ListedMessages::KeepId(cPOP_Message& entry, std::string_view uniqueId)
{
    if (uniqueId.empty())
        return;
    // The id goes into the last block if it fits; otherwise a new block is begun and the rest of
    // the old one stays unused.
    if (m_idBlocks.empty() || m_lastBlockSize - m_lastBlockUsed < uniqueId.size()) {
        // An id never spans two blocks; one longer than a block gets its own.
        m_lastBlockSize = std::max(kIdBlockBytes, uniqueId.size());
        m_idBlocks.push_back(std::make_unique_for_overwrite<char[]>(m_lastBlockSize));
        m_idBlockBytes += m_lastBlockSize;
        m_lastBlockUsed = 0;
    }
    std::memcpy(m_idBlocks.back().get() + m_lastBlockUsed, uniqueId.data(), uniqueId.size());
    // Entries hold block number and offset instead of a pointer, so they can be sorted or moved
    // freely. The blocks themselves stay in place when m_idBlocks grows.
    entry.m_nIdBlock = static_cast<uint32_t>(m_idBlocks.size() - 1);
    entry.m_nIdOffset = static_cast<uint32_t>(m_lastBlockUsed);
    entry.m_nIdLength = static_cast<uint32_t>(uniqueId.size());
    m_lastBlockUsed += uniqueId.size();
}

std::string_view ListedMessages::Id(const cPOP_Message& entry) const
{
    if (entry.m_nIdLength == 0)
        return {};
    return {m_idBlocks[entry.m_nIdBlock].get() + entry.m_nIdOffset, entry.m_nIdLength};
}

std::size_t ListedMessages::Bytes() const
{
    // A node of the hash map: its link, the pair and what the allocator adds.
    constexpr std::size_t kSparseNodeBytes = 32;
    // An estimate: id blocks and dense blocks count in full, however little of them is used.
    return m_entries.size() * sizeof(cPOP_Message) + m_idBlockBytes
           + m_denseBlocksMade * kDenseBlockSlots * sizeof(uint32_t) + m_denseBlocks.capacity() * sizeof(void*)
           + m_sparseIndex.size() * kSparseNodeBytes + m_sparseIndex.bucket_count() * sizeof(void*)
           + m_idBlocks.capacity() * sizeof(void*);
}

} // namespace kavrin
