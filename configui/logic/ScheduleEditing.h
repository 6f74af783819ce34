// The Schedule page's list operations without a window: keeping the fixed
// poll times sorted (weekday, hour, minute; equal times keep their order),
// adding one time on a set of weekdays, and adding a series of times from
// a start to an end in steps. A series needs a step of at least one minute
// and real times of day (callers check both first), so it always ends and
// never makes an entry outside 00:00 to 23:59.
#pragma once

#include "core/config/ConfigRecords.h"

#include <array>
#include <memory>
#include <vector>

namespace kavrin::configui {

using ScheduleList = std::vector<std::shared_ptr<Scheduletime>>;
// Monday (0) to Sunday (6).
using Weekdays = std::array<bool, 7>;

void SortSchedule(ScheduleList& list);

// Appends (weekday, hour, minute) for every ticked weekday, Monday first.
void AddTime(ScheduleList& list, const Weekdays& days, int hour, int minute);

// Appends the times from the start to the end (both included) every step
// minutes on the ticked weekdays; the start is always added, even when it
// lies after the end. Throws std::invalid_argument for a step below 1 or a
// start or end that is not a time of day.
void AddSeries(ScheduleList& list, const Weekdays& days, int startHour, int startMinute, int endHour, int endMinute,
               int step);

} // namespace kavrin::configui
