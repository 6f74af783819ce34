// Sorting and filling the list of fixed poll times.
#include "configui/logic/ScheduleEditing.h"

#include <algorithm>
#include <stdexcept>

namespace kavrin::configui {

namespace {

bool IsTimeOfDay(int hour, int minute) { return hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59; }

} // namespace

void SortSchedule(ScheduleList& list)
{
    // The comparison dereferences both pointers, so the list must not hold a null entry.
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return ScheduletimeLess(*a, *b); });
}

void AddTime(ScheduleList& list, const Weekdays& days, int hour, int minute)
{
    for (int day = 0; day < 7; ++day) {
        if (!days[day])
            continue;
        // Each day gets its own object, so a later change to Monday's entry leaves Tuesday's
        // alone. Nothing is sorted or checked for duplicates here.
        auto time = std::make_shared<Scheduletime>();
        time->Weekday = day;
        time->Hour = hour;
        time->Minute = minute;
        list.push_back(std::move(time));
    }
}

void AddSeries(ScheduleList& list, const Weekdays& days, int startHour, int startMinute, int endHour, int endMinute,
               int step)
{
    // With a step of 0 the time would never pass the end and the loop below would not finish.
    if (step < 1)
        throw std::invalid_argument("a series needs a step of at least one minute");
    if (!IsTimeOfDay(startHour, startMinute) || !IsTimeOfDay(endHour, endMinute))
        throw std::invalid_argument("a series runs between two times of day");
    int hour = startHour;
    int minute = startMinute;
    do {
        AddTime(list, days, hour, minute);
        // Carries full hours over: 08:50 plus 25 gives minute 75, hence 09:15. From 23:50 a step
        // of 15 gives 24:05, which is later than any permitted end, so the loop stops before
        // adding it.
        minute += step;
        hour += minute / 60;
        minute %= 60;
    } while (hour < endHour || (hour == endHour && minute <= endMinute));
}

} // namespace kavrin::configui
