// SentMessageList: entries and their index, changed together.
#include "mail/state/SentMessageList.h"

namespace kavrin {

std::string SentMessageList::Key(std::string_view messageId, std::string_view recipient)
{
    // The length in front keeps "ab"+"c" apart from "a"+"bc" whatever bytes
    // a Message-ID holds.
    std::string key = std::to_string(messageId.size());
    key += ':';
    key += messageId;
    key += recipient;
    return key;
}

bool SentMessageList::Contains(std::string_view messageId, std::string_view recipient) const
{
    return index_.find(Key(messageId, recipient)) != index_.end();
}

void SentMessageList::push_back(cMessage_Sent entry)
{
    ++index_[Key(entry.m_strMessageId, entry.m_strRecipient)];
    entries_.push_back(std::move(entry));
}

void SentMessageList::Unindex(const cMessage_Sent& entry)
{
    const auto it = index_.find(Key(entry.m_strMessageId, entry.m_strRecipient));
    if (it != index_.end() && --it->second == 0)
        index_.erase(it);
}

void SentMessageList::clear()
{
    entries_.clear();
    index_.clear();
}

} // namespace kavrin
