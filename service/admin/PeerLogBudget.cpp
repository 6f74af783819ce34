// The per-address log budget of the administrator channel.
#include "service/admin/PeerLogBudget.h"

#include "core/FormatResourceMessage.h"

namespace kavrin {

PeerLogBudget::Verdict PeerLogBudget::Take(const std::string& peer, std::size_t bytes, std::int64_t nowMs)
{
    ForgetPastMinutes(nowMs);
    const auto [it, inserted] = m_peers.try_emplace(peer);
    Minute& minute = it->second;
    if (inserted || nowMs - minute.startMs >= kWindowMs)
        minute = Minute{nowMs, 0, 0, false};
    if (!minute.dropping && minute.lines < kLinesPerMinute && bytes <= kBytesPerMinute - minute.bytes) {
        ++minute.lines;
        minute.bytes += bytes;
        return Verdict::Log;
    }
    if (minute.dropping)
        return Verdict::Drop;
    minute.dropping = true;
    return Verdict::FirstDrop;
}

std::string PeerLogBudget::DropNotice(const std::string& peer)
{
    return FormatResourceMessage(TextId::AdminPeerTooChatty, peer, kLinesPerMinute, kBytesPerMinute);
}

void PeerLogBudget::ForgetPastMinutes(std::int64_t nowMs)
{
    // At most once a minute, so a line costs one look-up, not a walk.
    if (nowMs - m_lastSweepMs < kWindowMs)
        return;
    m_lastSweepMs = nowMs;
    std::erase_if(m_peers, [nowMs](const auto& entry) { return nowMs - entry.second.startMs >= kWindowMs; });
}

} // namespace kavrin
