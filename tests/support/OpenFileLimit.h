// RaiseOpenFileLimit: lets the test process hold at least `count` open
// descriptors (as far as the hard limit allows), for tests that open
// hundreds of connections at once.
#pragma once

#include <algorithm>
#include <sys/resource.h>

namespace kavrin::test {

inline void RaiseOpenFileLimit(rlim_t count)
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= count)
        return;
    limit.rlim_cur = std::min(count, limit.rlim_max);
    (void)::setrlimit(RLIMIT_NOFILE, &limit);
}

} // namespace kavrin::test
