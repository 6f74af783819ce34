#include "service/app/CycleDecision.h"

namespace kavrin {

bool IsCycleDue(const CycleTriggers& t)
{
    if (t.scheduleMode == kScheduleFixedTimes && t.scheduledNow)
        return true;
    // "at least n - 1 minutes": a cycle ending at 10:00:30 with a wait of
    // 30 is followed by one at the minute change to 10:30.
    if (t.scheduleMode == kScheduleInterval && t.elapsedMinutes >= static_cast<std::int64_t>(t.waitMinutes) - 1)
        return true;
    if (t.useDialup && t.elapsedMinutes >= static_cast<std::int64_t>(t.dialupMinMinutes) - 1 &&
        t.dialupTrigger)
        return true;
    return t.cycleNow;
}

std::int64_t ElapsedMinutes(std::int64_t now, std::int64_t since) { return (now - since) / 60; }

} // namespace kavrin
