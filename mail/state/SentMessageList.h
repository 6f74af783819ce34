// SentMessageList: the sent-message list in the order of its entries, with
// an index on Message-ID and recipient. The duplicate check asks it for
// every recipient of every mail, and twelve hours of a busy server are tens
// of thousands of entries: the index answers at once where a walk through
// them cost more than delivering the mail. Every change goes through this
// class, so the index never differs from the entries.
#pragma once

#include "mail/state/cMessage_Sent.h"

#include <cstddef>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace kavrin {

class SentMessageList {
public:
    using const_iterator = std::list<cMessage_Sent>::const_iterator;

    [[nodiscard]] bool Contains(std::string_view messageId, std::string_view recipient) const;

    void push_back(cMessage_Sent entry);
    template <class Range>
    void Append(const Range& entries)
    {
        for (const auto& entry : entries)
            push_back(entry);
    }
    // Drops the entries the predicate holds for; the rest keep their order.
    template <class Predicate>
    void remove_if(Predicate drop)
    {
        for (auto it = m_entries.begin(); it != m_entries.end();) {
            if (drop(std::as_const(*it))) {
                Unindex(*it);
                it = m_entries.erase(it);
            } else {
                ++it;
            }
        }
    }
    void clear();

    [[nodiscard]] const_iterator begin() const { return m_entries.begin(); }
    [[nodiscard]] const_iterator end() const { return m_entries.end(); }
    [[nodiscard]] std::size_t size() const { return m_entries.size(); }
    [[nodiscard]] bool empty() const { return m_entries.empty(); }
    [[nodiscard]] const cMessage_Sent& front() const { return m_entries.front(); }
    [[nodiscard]] const cMessage_Sent& back() const { return m_entries.back(); }

private:
    // The index's key of an entry, made in `key` (its old content gone).
    static void MakeKey(std::string_view messageId, std::string_view recipient, std::string& key);
    static std::string Key(std::string_view messageId, std::string_view recipient);
    void Unindex(const cMessage_Sent& entry);

    std::list<cMessage_Sent> m_entries;
    std::unordered_map<std::string, std::size_t> m_index; // key -> entries with it
};

} // namespace kavrin
