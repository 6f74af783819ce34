// SplitFetchAnswers: the halves of FETCH answers, kept until their message
// is whole. The header says what it keeps and for how long.
#include "mail/fetch/SplitFetchAnswers.h"

#include <utility>

namespace kavrin {

std::optional<FetchUidAndSize> SplitFetchAnswers::Add(int number, FetchUidAndSize named)
{
    const auto it = m_open.find(number);
    if (named.uid && named.hasSize) {
        // A whole answer after a half one: the whole one counts, as it
        // would have alone.
        if (it != m_open.end()) {
            m_uidBytes -= it->second.uid ? it->second.uid->size() : 0;
            m_open.erase(it);
        }
        return named;
    }
    if (!named.uid && !named.hasSize)
        return std::nullopt; // its flags, say: nothing to keep
    FetchUidAndSize& known = it != m_open.end() ? it->second : m_open[number];
    if (!known.uid && named.uid) {
        m_uidBytes += named.uid->size();
        known.uid = std::move(named.uid);
    }
    if (!known.hasSize && named.hasSize) {
        known.hasSize = true;
        known.size = named.size;
    }
    if (!known.uid || !known.hasSize)
        return std::nullopt;
    FetchUidAndSize whole = std::move(known);
    m_uidBytes -= whole.uid->size();
    m_open.erase(number);
    return whole;
}

std::size_t SplitFetchAnswers::Bytes() const
{
    // A node holds the number, the answer and a link, with the allocator's
    // own word or two; the table a bucket per node at most.
    constexpr std::size_t kNodeBytes = sizeof(std::pair<const int, FetchUidAndSize>) + 4 * sizeof(void*);
    return m_open.size() * kNodeBytes + m_open.bucket_count() * sizeof(void*) + m_uidBytes;
}

} // namespace kavrin
