#include "mail/fetch/ListedMessages.h"

#include <algorithm>
#include <cstring>

namespace kavrin {

uint32_t ListedMessages::Position(int number) const
{
    if (!m_indexed)
        return 0;
    if (number > 0 && number <= kDenseNumbers) {
        const auto at = static_cast<std::size_t>(number);
        return at < m_denseIndex.size() ? m_denseIndex[at] : 0;
    }
    const auto it = m_sparseIndex.find(number);
    return it == m_sparseIndex.end() ? 0 : it->second;
}

uint32_t* ListedMessages::PositionSlot(int number)
{
    if (number > 0 && number <= kDenseNumbers) {
        const auto at = static_cast<std::size_t>(number);
        if (m_denseIndex.size() <= at)
            m_denseIndex.resize(std::max(at + 1, m_denseIndex.size() + m_denseIndex.size() / 2));
        return &m_denseIndex[at];
    }
    return &m_sparseIndex[number];
}

cPOP_Message& ListedMessages::Append(int number, int size)
{
    ++m_listed;
    const auto position = static_cast<uint32_t>(m_entries.size());
    cPOP_Message& entry = m_entries.emplace_back();
    entry.m_nNumber = number;
    entry.m_nSize = size;
    if (m_indexed) {
        uint32_t* slot = PositionSlot(number);
        if (*slot == 0)
            *slot = position + 1;
    }
    return entry;
}

void ListedMessages::DropLast()
{
    const cPOP_Message& last = m_entries.back();
    if (m_indexed) {
        uint32_t* slot = PositionSlot(last.m_nNumber);
        if (*slot == m_entries.size())
            *slot = kListedOnly;
    }
    m_entries.pop_back();
}

cPOP_Message* ListedMessages::FindNumber(int number)
{
    const uint32_t position = Position(number);
    return position == 0 || position == kListedOnly ? nullptr : &m_entries[position - 1];
}

void ListedMessages::Reverse()
{
    std::reverse(m_entries.begin(), m_entries.end());
    m_indexed = false;
    std::vector<uint32_t>().swap(m_denseIndex);
    m_sparseIndex.clear();
}

void ListedMessages::KeepId(cPOP_Message& entry, std::string_view uniqueId)
{
    if (uniqueId.empty())
        return;
    if (m_idBlocks.empty() || m_lastBlockSize - m_lastBlockUsed < uniqueId.size()) {
        // An id never spans two blocks; one longer than a block gets its own.
        m_lastBlockSize = std::max(kIdBlockBytes, uniqueId.size());
        m_idBlocks.push_back(std::make_unique_for_overwrite<char[]>(m_lastBlockSize));
        m_lastBlockUsed = 0;
    }
    std::memcpy(m_idBlocks.back().get() + m_lastBlockUsed, uniqueId.data(), uniqueId.size());
    entry.m_nIdBlock = static_cast<uint32_t>(m_idBlocks.size() - 1);
    entry.m_nIdOffset = static_cast<uint32_t>(m_lastBlockUsed);
    entry.m_nIdLength = static_cast<uint32_t>(uniqueId.size());
    m_lastBlockUsed += uniqueId.size();
    m_idBytes += uniqueId.size();
}

std::string_view ListedMessages::Id(const cPOP_Message& entry) const
{
    if (entry.m_nIdLength == 0)
        return {};
    return {m_idBlocks[entry.m_nIdBlock].get() + entry.m_nIdOffset, entry.m_nIdLength};
}

} // namespace kavrin
