// When the run loop starts a mail cycle: the decision of the once-a-minute
// block as a plain function of what the loop knows at that moment, tested
// in this order: a fixed poll time (fixed-time mode), the poll interval
// (interval mode), an active dial-up connection, a cycle-now request.
#pragma once

#include "core/config/SettingValues.h"

#include <cstdint>

namespace kavrin {

struct CycleTriggers {
    int scheduleMode = kScheduleInterval; // Schedule_Mode
    bool scheduledNow = false;     // a fixed poll time matches this minute
    std::int64_t elapsedMinutes = 0; // since the end of the run loop's last cycle; may be negative
    int waitMinutes = 30;          // Schedule_Waittime
    bool useDialup = false;
    int dialupMinMinutes = 1;      // DU_min_triger_when_active
    bool dialupTrigger = false;    // the watched (or any) connection is up
    bool cycleNow = false;         // control code 128
};

[[nodiscard]] bool IsCycleDue(const CycleTriggers& t);

// Whole minutes from `since` to `now`, truncated toward zero.
[[nodiscard]] std::int64_t ElapsedMinutes(std::int64_t now, std::int64_t since);

} // namespace kavrin
