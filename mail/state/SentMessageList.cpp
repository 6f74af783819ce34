// SentMessageList: entries and their index, changed together.
#include "mail/state/SentMessageList.h"

#include <charconv>

namespace kavrin {

void SentMessageList::MakeKey(std::string_view messageId, std::string_view recipient, std::string& key)
{
    // The length in front keeps "ab"+"c" apart from "a"+"bc" whatever bytes
    // a Message-ID holds.
    char length[24];
    const std::size_t digits =
        static_cast<std::size_t>(std::to_chars(length, length + sizeof length, messageId.size()).ptr - length);
    key.reserve(digits + 1 + messageId.size() + recipient.size());
    key.assign(length, digits).append(1, ':').append(messageId).append(recipient);
}

std::string SentMessageList::Key(std::string_view messageId, std::string_view recipient)
{
    std::string key;
    MakeKey(messageId, recipient, key);
    return key;
}

bool SentMessageList::Contains(std::string_view messageId, std::string_view recipient) const
{
    // Every recipient of every delivered mail is looked up: the key of a
    // look-up is made in a buffer of this thread's that serves them all.
    thread_local std::string key;
    MakeKey(messageId, recipient, key);
    return m_index.find(key) != m_index.end();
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
