// Counting the administrator connections turned away, one line a minute.
#include "service/admin/TurnAwayTally.h"

#include "core/FormatResourceMessage.h"

namespace kavrin {

bool TurnAwayTally::Count(const std::string& peer, std::int64_t nowMs)
{
    if (!m_open) {
        m_open = true;
        m_startMs = nowMs;
        m_count = 0;
        m_addresses.clear();
        return true;
    }
    ++m_count;
    if (m_addresses.size() < kMaxAddresses)
        m_addresses.insert(peer);
    return false;
}

std::string TurnAwayTally::TakeSum(std::int64_t nowMs)
{
    if (!m_open || nowMs - m_startMs < kWindowMs)
        return {};
    if (m_count == 0) {
        m_open = false; // a calm minute: the next one is logged at once
        return {};
    }
    std::string sum = FormatResourceMessage(TextId::AdminTurnedAwaySum, m_count, m_addresses.size());
    m_startMs = nowMs;
    m_count = 0;
    m_addresses.clear();
    return sum;
}

} // namespace kavrin
