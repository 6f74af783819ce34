// Formatting and parsing of the masked edits' date and time texts.
#include "configui/logic/DateTimeText.h"

#include "core/FormatText.h"

#include <vector>

namespace kavrin::configui {

// Builds checked time and date values and converts them to and from field text. Time and Date are
// the gates: they return Invalid for anything out of range, so a valid value holds a real time or
// calendar day. ParseDateTimeText tests only the shape of a text through Numbers and leaves the
// ranges to those two.
DateTimeValue DateTimeValue::Time(int hour, int minute)
{
    DateTimeValue v;
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59)
        return Invalid();
    v.m_status = Status::Valid;
    v.m_hour = hour;
    v.m_minute = minute;
    return v;
}

DateTimeValue DateTimeValue::Date(int year, int month, int day)
{
    static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month is tested before it indexes kDays. February counts 29 days there, so that a leap
    // day reaches the check below.
    if (year < 100 || year > 9999 || month < 1 || month > 12 || day < 1 || day > kDays[month - 1])
        return Invalid();
    // 2000 is a leap year through the last term, while 1900 is not.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (month == 2 && day == 29 && !leap)
        return Invalid();
    DateTimeValue v;
    v.m_status = Status::Valid;
    v.m_hasDate = true;
    v.m_year = year;
    v.m_month = month;
    v.m_day = day;
    return v;
}

DateTimeValue DateTimeValue::Invalid()
{
    DateTimeValue v;
    v.m_status = Status::Invalid;
    return v;
}

std::string FormatDateTimeText(const DateTimeValue& value, int maskLength)
{
    if (!value.IsValid())
        return {};
    // The mask length alone picks the layout, so the caller must match it to the kind of value.
    if (maskLength == 5)
        return FormatText("%.2d:%.2d", value.Hour(), value.Minute());
    if (maskLength == 8)
        return FormatText("%.2d/%.2d/%.2d", value.Day(), value.Month(), value.Year() % 100);
    return FormatText("%.2d/%.2d/%.4d", value.Day(), value.Month(), value.Year());
}

namespace {

// The numbers of text separated by sep, each of 1 to maxDigits digits; an
// empty list when the text has any other shape.
std::vector<int> Numbers(std::string_view text, char sep, std::size_t count, std::size_t maxDigits)
{
    std::vector<int> numbers;
    std::size_t digits = 0;
    int value = 0;
    for (const char c : text) {
        if (c >= '0' && c <= '9') {
            // The digit limit also keeps value small: with at most four digits it cannot pass
            // 9999, so the sum below never overflows.
            if (++digits > maxDigits)
                return {};
            value = value * 10 + (c - '0');
        } else if (c == sep && digits > 0) {
            numbers.push_back(value);
            digits = 0;
            value = 0;
        } else {
            return {};
        }
    }
    // Catches an empty text and a trailing separator such as "12:"; a leading or doubled separator
    // already failed in the loop.
    if (digits == 0)
        return {};
    numbers.push_back(value);
    if (numbers.size() != count)
        return {};
    return numbers;
}

} // namespace

DateTimeValue ParseDateTimeText(std::string_view text)
{
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    // A text shaped like a time is decided here: "25:00" ends as invalid and is not tried as a
    // date.
    if (const auto t = Numbers(text, ':', 2, 2); !t.empty())
        return DateTimeValue::Time(t[0], t[1]);
    // The text runs day, month, year, hence the reversed arguments. "1/2/24" has the right shape,
    // but Date refuses the year 24.
    if (const auto d = Numbers(text, '/', 3, 4); !d.empty())
        return DateTimeValue::Date(d[2], d[1], d[0]);
    return DateTimeValue::Invalid();
}

} // namespace kavrin::configui
