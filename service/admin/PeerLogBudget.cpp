// The per-address log budget of the administrator channel.
#include "service/admin/PeerLogBudget.h"

#include "core/Dialog_with_Logfile_and_Trigger.h"
#include "core/FormatResourceMessage.h"

namespace kavrin {

// Decides for each log line whether it fits the minute of its address and the minute shared by all
// addresses, and Write turns that verdict into the line, a single notice or nothing. Take checks
// the shared minute first, so a full total adds no address to the table. Time comes in from the
// caller, and both kinds of minute start at a line, not on a clock boundary.
PeerLogBudget::Verdict PeerLogBudget::Take(const std::string& peer, std::size_t bytes, std::int64_t nowMs)
{
    // The sweep comes before a reference into m_peers is taken, because erasing that entry would
    // leave the reference dangling.
    ForgetPastMinutes(nowMs);
    if (m_total.lines == 0 || nowMs - m_total.startMs >= kWindowMs)
        m_total = Minute{nowMs, 0, 0, false};
    if (m_total.dropping)
        return Verdict::Drop;
    // The subtraction cannot wrap, since bytes are added only after this check. With 65000 of
    // 65536 bytes used, a line of 536 still fits and one of 537 does not.
    if (m_total.lines >= kTotalLinesPerMinute || bytes > kTotalBytesPerMinute - m_total.bytes) {
        m_total.dropping = true;
        return Verdict::FirstDropAll;
    }
    const auto [it, inserted] = m_peers.try_emplace(peer);
    Minute& minute = it->second;
    // An entry can outlive its minute until the next sweep, so a stale one is restarted here.
    if (inserted || nowMs - minute.startMs >= kWindowMs)
        minute = Minute{nowMs, 0, 0, false};
    if (!minute.dropping && minute.lines < kLinesPerMinute && bytes <= kBytesPerMinute - minute.bytes) {
        ++minute.lines;
        minute.bytes += bytes;
        ++m_total.lines;
        m_total.bytes += bytes;
        return Verdict::Log;
    }
    if (minute.dropping)
        return Verdict::Drop;
    minute.dropping = true;
    ++m_total.lines; // the notice is a line of the log too
    return Verdict::FirstDrop;
}

void PeerLogBudget::Write(Dialog_with_Logfile_and_Trigger& log, const std::string& peer, const std::string& line,
                          std::int64_t nowMs)
{
    switch (Take(peer, line.size(), nowMs)) {
    case Verdict::Log:
        log.WriteLogLine(line);
        break;
    case Verdict::FirstDrop:
        log.WriteLogLine(DropNotice(peer));
        break;
    case Verdict::FirstDropAll:
        log.WriteLogLine(TotalDropNotice());
        break;
    case Verdict::Drop:
        break;
    }
}

std::string PeerLogBudget::DropNotice(const std::string& peer)
{
    return FormatResourceMessage(TextId::AdminPeerTooChatty, peer, kLinesPerMinute, kBytesPerMinute);
}

std::string PeerLogBudget::TotalDropNotice()
{
    return FormatResourceMessage(TextId::AdminAllPeersTooChatty, kTotalLinesPerMinute, kTotalBytesPerMinute);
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
