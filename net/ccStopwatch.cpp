/*
 * Measures time against the process clock; without a duration, deadline stays at -1, so IsExpired
 * is true from the start, and Restart keeps it so.
 */
#include "net/ccStopwatch.h"

#include "platform/pump/Clock.h"

ccStopwatch::ccStopwatch() : start(kavrin::NowMs()), deadline(-1), duration(0) {}

ccStopwatch::ccStopwatch(std::int64_t durationMs)
    : start(kavrin::NowMs()), deadline(start + durationMs), duration(durationMs)
{
}

bool ccStopwatch::IsExpired() const { return kavrin::NowMs() >= deadline; }

void ccStopwatch::Restart()
{
    start = kavrin::NowMs();
    deadline = start + duration;
}

std::int64_t ccStopwatch::ElapsedMs() const { return kavrin::NowMs() - start; }
