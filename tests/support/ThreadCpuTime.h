// The processor time the calling thread has used: what a piece of work
// costs, which a busy machine does not stretch the way it stretches the
// clock.
#pragma once

#include <cstdint>
#include <ctime>

namespace kavrin::test {

inline std::int64_t ThreadCpuMicroseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

} // namespace kavrin::test
