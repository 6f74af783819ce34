// SplitFetchAnswers: the halves of FETCH answers, kept until their message
// is whole. The header says what it keeps and for how long.
#include "mail/fetch/SplitFetchAnswers.h"

#include <cstring>
#include <utility>

namespace kavrin {

std::optional<FetchUidAndSize> SplitFetchAnswers::Add(std::size_t place, FetchUidAndSize named)
{
    if (place >= m_count)
        return std::nullopt;
    Half* const half = m_halves.empty() ? nullptr : &m_halves[place];
    if (named.uid && named.hasSize) {
        // A whole answer after a half one: the whole one counts, as it
        // would have alone.
        if (half)
            Forget(*half);
        return named;
    }
    if (!named.uid && !named.hasSize)
        return std::nullopt; // its flags, say: nothing to keep
    if (m_halves.empty())
        m_halves.resize(m_count);
    Half& known = m_halves[place];
    if (known.uidAt == 0)
        ++m_open;
    if ((known.uidAt & kUidAtMask) == 0 && named.uid) {
        const std::string& uid = *named.uid;
        // The block stays far below 2 GB: a listing keeps at most
        // kMaxKeptListingBytes, and a UID is a word of one response line.
        const auto length = static_cast<std::uint32_t>(uid.size());
        known.uidAt = (known.uidAt & kHasSize) | static_cast<std::uint32_t>(m_uids.size() + 1);
        m_uids.append(reinterpret_cast<const char*>(&length), sizeof length);
        m_uids.append(uid);
    }
    if (!(known.uidAt & kHasSize) && named.hasSize) {
        known.uidAt |= kHasSize;
        known.size = named.size;
    }
    if ((known.uidAt & kUidAtMask) == 0 || !(known.uidAt & kHasSize))
        return std::nullopt;
    FetchUidAndSize whole;
    whole.uid = TakeUid(known);
    whole.hasSize = true;
    whole.size = known.size;
    Forget(known);
    return whole;
}

std::string SplitFetchAnswers::TakeUid(Half& half) const
{
    const std::size_t at = (half.uidAt & kUidAtMask) - 1;
    std::uint32_t length = 0;
    std::memcpy(&length, m_uids.data() + at, sizeof length);
    return m_uids.substr(at + sizeof length, length);
}

void SplitFetchAnswers::Forget(Half& half)
{
    if (half.uidAt == 0)
        return;
    half = Half{};
    if (--m_open > 0)
        return;
    // No message waits: the UIDs' text goes (all of it once it grew past
    // what a few waiting messages take). The places stay for the rest of
    // the command: a server that names the halves side by side opens and
    // completes one message after the other.
    if (m_uids.capacity() > kKeptUidBytes)
        std::string().swap(m_uids);
    else
        m_uids.clear();
}

} // namespace kavrin
