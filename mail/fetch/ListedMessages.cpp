#include "mail/fetch/ListedMessages.h"

#include <algorithm>
#include <cstring>

namespace kavrin {

uint32_t ListedMessages::Position(int number) const
{
    if (!indexed_)
        return 0;
    if (number > 0 && number <= kDenseNumbers) {
        const auto at = static_cast<std::size_t>(number);
        return at < denseIndex_.size() ? denseIndex_[at] : 0;
    }
    const auto it = sparseIndex_.find(number);
    return it == sparseIndex_.end() ? 0 : it->second;
}

uint32_t* ListedMessages::PositionSlot(int number)
{
    if (number > 0 && number <= kDenseNumbers) {
        const auto at = static_cast<std::size_t>(number);
        if (denseIndex_.size() <= at)
            denseIndex_.resize(std::max(at + 1, denseIndex_.size() + denseIndex_.size() / 2));
        return &denseIndex_[at];
    }
    return &sparseIndex_[number];
}

cPOP_Message& ListedMessages::Append(int number, int size)
{
    ++listed_;
    const auto position = static_cast<uint32_t>(entries_.size());
    cPOP_Message& entry = entries_.emplace_back();
    entry.m_nNumber = number;
    entry.m_nSize = size;
    if (indexed_) {
        uint32_t* slot = PositionSlot(number);
        if (*slot == 0)
            *slot = position + 1;
    }
    return entry;
}

void ListedMessages::DropLast()
{
    const cPOP_Message& last = entries_.back();
    if (indexed_) {
        uint32_t* slot = PositionSlot(last.m_nNumber);
        if (*slot == entries_.size())
            *slot = kListedOnly;
    }
    entries_.pop_back();
}

cPOP_Message* ListedMessages::FindNumber(int number)
{
    const uint32_t position = Position(number);
    return position == 0 || position == kListedOnly ? nullptr : &entries_[position - 1];
}

void ListedMessages::Reverse()
{
    std::reverse(entries_.begin(), entries_.end());
    indexed_ = false;
    std::vector<uint32_t>().swap(denseIndex_);
    sparseIndex_.clear();
}

void ListedMessages::KeepId(cPOP_Message& entry, std::string_view uniqueId)
{
    if (uniqueId.empty())
        return;
    if (idBlocks_.empty() || lastBlockSize_ - lastBlockUsed_ < uniqueId.size()) {
        // An id never spans two blocks; one longer than a block gets its own.
        lastBlockSize_ = std::max(kIdBlockBytes, uniqueId.size());
        idBlocks_.push_back(std::make_unique_for_overwrite<char[]>(lastBlockSize_));
        lastBlockUsed_ = 0;
    }
    std::memcpy(idBlocks_.back().get() + lastBlockUsed_, uniqueId.data(), uniqueId.size());
    entry.m_nIdBlock = static_cast<uint32_t>(idBlocks_.size() - 1);
    entry.m_nIdOffset = static_cast<uint32_t>(lastBlockUsed_);
    entry.m_nIdLength = static_cast<uint32_t>(uniqueId.size());
    lastBlockUsed_ += uniqueId.size();
    idBytes_ += uniqueId.size();
}

std::string_view ListedMessages::Id(const cPOP_Message& entry) const
{
    if (entry.m_nIdLength == 0)
        return {};
    return {idBlocks_[entry.m_nIdBlock].get() + entry.m_nIdOffset, entry.m_nIdLength};
}

} // namespace kavrin
