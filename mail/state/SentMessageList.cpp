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
    return m_index.find(Key(messageId, recipient)) != m_index.end();
}

void SentMessageList::push_back(cMessage_Sent entry)
{
    ++m_index[Key(entry.m_strMessageId, entry.m_strRecipient)];
    m_entries.push_back(std::move(entry));
}

void SentMessageList::Unindex(const cMessage_Sent& entry)
{
    const auto it = m_index.find(Key(entry.m_strMessageId, entry.m_strRecipient));
    if (it != m_index.end() && --it->second == 0)
        m_index.erase(it);
}

void SentMessageList::clear()
{
    m_entries.clear();
    m_index.clear();
}

} // namespace kavrin
