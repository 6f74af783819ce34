// The fixed poll times: whether one of them falls on a given minute.
#include "mail/MailProcessor.h"

#include "core/config/Kavrin_Configuration.h"

bool MailProcessor::IsScheduledTime(std::time_t when) const
{
    std::tm local{};
    ::localtime_r(&when, &local);
    // tm_wday counts from Sunday 0; the schedule counts from Monday 0.
    const int weekday = (local.tm_wday + 6) % 7;
    for (const auto& entry : m_config.Schedule) {
        if (entry && entry->Weekday == weekday && entry->Hour == local.tm_hour &&
            entry->Minute == local.tm_min)
            return true;
    }
    return false;
}
