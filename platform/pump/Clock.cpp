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
    return now_.load();
}

int SimulatedClock::BlockingBudgetMs(int wantedMs) const
{
    return wantedMs < realBlockingMs_ ? wantedMs : realBlockingMs_;
}

void SimulatedClock::AfterWait(int wantedMs, bool idle)
{
    if (idle && wantedMs > 0)
        Advance(wantedMs);
}

void SimulatedClock::Advance(std::int64_t ms)
{
    now_.fetch_add(ms);
}

Clock& CurrentClock() { return *g_clock.load(); }

ScopedClock::ScopedClock(Clock& clock) : previous_(g_clock.exchange(&clock)) {}

ScopedClock::~ScopedClock() { g_clock.store(previous_); }

} // namespace kavrin
