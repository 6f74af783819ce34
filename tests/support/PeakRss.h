// The test process's peak resident memory, counted from a point the test
// chooses: Linux keeps one peak per process, which an earlier test in the
// same process may already have raised.
#pragma once

#include <fstream>
#include <malloc.h>
#include <string>

namespace kavrin::test {

// Gives back to the system what earlier tests left to the allocator, then
// forgets the peak so far.
inline void ResetPeakRss()
{
    ::malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
}

// The peak resident memory since the last ResetPeakRss, in KB; -1 when the
// system does not tell.
inline long PeakRssKb()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

} // namespace kavrin::test
