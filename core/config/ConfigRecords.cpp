// Display text and order of fixed poll times.
#include "core/config/ConfigRecords.h"

#include "core/FormatText.h"

#include <array>
#include <tuple>

std::string Scheduletime::ToText() const
{
    // Fixed English names, padded so that the times line up in the list.
    static constexpr std::array<const char*, 7> kDays = {
        "Monday,    ", "Tuesday,   ", "Wednesday, ", "Thursday,  ",
        "Friday,    ", "Saturday,  ", "Sunday,    "};
    const std::string time = FormatText("%.2d:%.2d", Hour, Minute);
    if (Weekday >= 0 && Weekday < static_cast<int>(kDays.size()))
        return kDays[static_cast<std::size_t>(Weekday)] + time;
    return time;
}

bool ScheduletimeLess(const Scheduletime& a, const Scheduletime& b)
{
    return std::tie(a.Weekday, a.Hour, a.Minute) < std::tie(b.Weekday, b.Hour, b.Minute);
}
