/*
 * Process-wide atomics carry the stop flag and a single owed-reply deadline, so the stopping and
 * the waiting thread meet here without a lock.
 */
#include "net/NetworkWaits.h"

#include "net/LineSocketTexts.h"
#include "platform/pump/Clock.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

namespace kavrin {
namespace {

std::atomic<bool> g_networkWaitsEnded{false};
std::atomic<std::int64_t> g_owedUntilMs{0}; // 0: no reply owed
std::atomic<bool> g_owedTold{false};
std::atomic<OwedReplyNotice> g_owedNotice{nullptr};

} // namespace

void EndNetworkWaits() noexcept { g_networkWaitsEnded.store(true); }

bool NetworkWaitsEnded() noexcept { return g_networkWaitsEnded.load(std::memory_order_relaxed); }

void ThrowIfNetworkWaitsEnded()
{
    if (NetworkWaitsEnded())
        linesocket::Fail(TextId::NetworkWaitsEnded);
}

void ResumeNetworkWaits() noexcept { g_networkWaitsEnded.store(false); }

OwedReplyWait::OwedReplyWait(int seconds) noexcept
{
    // Cleared before the deadline is stored: a stopper that saw the new deadline with the old flag
    // would stay silent.
    g_owedTold.store(false);
    g_owedUntilMs.store(NowMs() + std::max(0, seconds) * std::int64_t{1000});
    // A stop that came just before this wait began has looked already.
    if (NetworkWaitsEnded())
        TellOwedReply();
}

OwedReplyWait::~OwedReplyWait() { g_owedUntilMs.store(0); }

void SetOwedReplyNotice(OwedReplyNotice notice) noexcept { g_owedNotice.store(notice); }

void TellOwedReply() noexcept
{
    const std::int64_t until = g_owedUntilMs.load();
    // The exchange lets just one of two racing threads through; it is spent even when no notice is
    // set.
    if (until == 0 || g_owedTold.exchange(true))
        return;
    // Rounds up to whole seconds: 2500 ms left gives 3, a passed deadline 0.
    if (const OwedReplyNotice notice = g_owedNotice.load())
        notice(static_cast<int>((std::max<std::int64_t>(0, until - NowMs()) + 999) / 1000));
}

} // namespace kavrin
