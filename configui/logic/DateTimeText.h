// The date and time values of the masked edits and their texts: "HH:MM"
// for a time field, "DD/MM/YYYY" for a date field. A value is empty (the
// zero value, shown as an empty field), a valid date and time, or invalid
// (a text that is not a date or time); an invalid value reads hour and
// minute -1, so a caller can never take a garbage time for a real one.
#pragma once

#include <string>
#include <string_view>

namespace kavrin::configui {

class DateTimeValue {
public:
    enum class Status { Empty, Valid, Invalid };

    DateTimeValue() = default;
    static DateTimeValue Time(int hour, int minute);
    static DateTimeValue Date(int year, int month, int day);
    static DateTimeValue Invalid();

    Status status() const { return m_status; }
    bool IsValid() const { return m_status == Status::Valid; }
    // A valid time of day (made by Time), a valid calendar day (by Date).
    bool IsTime() const { return IsValid() && !m_hasDate; }
    bool IsDate() const { return IsValid() && m_hasDate; }
    // -1 unless valid.
    int Hour() const { return IsValid() ? m_hour : -1; }
    int Minute() const { return IsValid() ? m_minute : -1; }
    int Year() const { return IsValid() ? m_year : -1; }
    int Month() const { return IsValid() ? m_month : -1; }
    int Day() const { return IsValid() ? m_day : -1; }

private:
    Status m_status = Status::Empty;
    bool m_hasDate = false;
    int m_year = 0, m_month = 0, m_day = 0, m_hour = 0, m_minute = 0;
};

// The text of a value for a field of maskLength characters: empty for the
// empty value, "HH:MM" for 5, "DD/MM/YY" for 8, "DD/MM/YYYY" otherwise.
[[nodiscard]] std::string FormatDateTimeText(const DateTimeValue& value, int maskLength);

// A time "H:M" (one or two digits each, hour 0-23, minute 0-59), or a date
// "D/M/YYYY" (a real calendar day, year 100-9999); blanks around the text
// are allowed. Anything else is invalid, an empty text too.
[[nodiscard]] DateTimeValue ParseDateTimeText(std::string_view text);

} // namespace kavrin::configui
