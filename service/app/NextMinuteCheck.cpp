#include "service/app/NextMinuteCheck.h"

#include <algorithm>
#include <ctime>

namespace kavrin {

int MillisecondsToNextMinute(std::chrono::system_clock::time_point now)
{
    using namespace std::chrono;
    const auto sinceEpoch = duration_cast<milliseconds>(now.time_since_epoch()).count();
    auto seconds = static_cast<std::time_t>(sinceEpoch / 1000);
    auto millis = static_cast<int>(sinceEpoch % 1000);
    if (millis < 0) { // before 1970: floor, not truncation
        millis += 1000;
        --seconds;
    }
    std::tm local{};
    ::localtime_r(&seconds, &local);
    // A leap second (tm_sec 60) belongs to the minute that is ending.
    const int intoMinuteMs = std::min(local.tm_sec, 59) * 1000 + millis;
    return std::max(1, 60000 - intoMinuteMs) + kPastTheMinuteMs;
}

} // namespace kavrin
