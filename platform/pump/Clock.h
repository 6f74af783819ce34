// The monotonic millisecond clock behind every wait and time limit. It is
// process-wide and replaceable: tests install a simulated clock whose time
// only moves when the pump would otherwise sit idle, so a five-minute limit
// can be tested in milliseconds. Never CPU time, never the wall clock.
#pragma once

#include <atomic>
#include <cstdint>

namespace kavrin {

class Clock {
public:
    virtual ~Clock() = default;

    // Milliseconds on a monotonic scale (the origin has no meaning).
    [[nodiscard]] virtual std::int64_t NowMs() const = 0;

    // The pump is about to wait up to `wantedMs` for the next event: returns
    // how long it may block for real. A simulated clock returns 0.
    [[nodiscard]] virtual int BlockingBudgetMs(int wantedMs) const { return wantedMs; }

    // The pump waited; `idle` tells that no event arrived. A simulated clock
    // moves on by `wantedMs` when idle.
    virtual void AfterWait(int wantedMs, bool idle) { (void)wantedMs, (void)idle; }
};

// The steady system clock.
class SteadyClock final : public Clock {
public:
    [[nodiscard]] std::int64_t NowMs() const override;
};

// A clock that moves only when told, or by the time an idle wait asked for.
// For single-threaded tests; the time is atomic so peers may read it.
class SimulatedClock final : public Clock {
public:
    explicit SimulatedClock(std::int64_t startMs = 1000000) : m_now(startMs) {}
    [[nodiscard]] std::int64_t NowMs() const override;
    [[nodiscard]] int BlockingBudgetMs(int wantedMs) const override;
    void AfterWait(int wantedMs, bool idle) override;
    void Advance(std::int64_t ms);

    // Real milliseconds the pump may still block per wait (default 0: a test
    // with real peers may allow a little real time so that bytes arrive).
    void SetRealBlockingMs(int ms) { m_realBlockingMs = ms; }

private:
    std::atomic<std::int64_t> m_now;
    int m_realBlockingMs = 0;
};

// The clock in use (a steady clock unless a test installed another).
[[nodiscard]] Clock& CurrentClock();
[[nodiscard]] inline std::int64_t NowMs() { return CurrentClock().NowMs(); }

// Installs `clock` (not owned) until the returned scope ends; null restores
// the steady clock. Install before starting threads that read the clock.
class ScopedClock {
public:
    explicit ScopedClock(Clock& clock);
    ~ScopedClock();
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

private:
    Clock* m_previous;
};

} // namespace kavrin
