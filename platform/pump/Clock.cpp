/*
 * Holds the process-wide clock pointer and the two clocks it may point at, one reading
 * steady_clock and one a counter moved by Advance.
 */
#include "platform/pump/Clock.h"

#include <atomic>
#include <chrono>

namespace kavrin {

namespace {
SteadyClock g_steadyClock;
std::atomic<Clock*> g_clock{&g_steadyClock};
}

std::int64_t SteadyClock::NowMs() const
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::int64_t SimulatedClock::NowMs() const
{
    return m_now.load();
}

int SimulatedClock::BlockingBudgetMs(int wantedMs) const
{
    return wantedMs < m_realBlockingMs ? wantedMs : m_realBlockingMs;
}

void SimulatedClock::AfterWait(int wantedMs, bool idle)
{
    // A wait that brought an event leaves the time alone.
    if (idle && wantedMs > 0)
        Advance(wantedMs);
}

void SimulatedClock::Advance(std::int64_t ms)
{
    m_now.fetch_add(ms);
}

Clock& CurrentClock() { return *g_clock.load(); }

// Scopes must end in reverse order, as each puts back the clock it found.
ScopedClock::ScopedClock(Clock& clock) : m_previous(g_clock.exchange(&clock)) {}

ScopedClock::~ScopedClock() { g_clock.store(m_previous); }

} // namespace kavrin
