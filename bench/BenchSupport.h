// What the benchmarks share: the CPU time and resident memory of this
// process, and a private workspace (a temp folder made the working
// directory, with a registry of its own, message numbering started afresh
// and the message code's pauses handed to the benchmark's counters instead
// of slept), put back and removed when it goes.
#pragma once

#include "mail/message/MessageNumbering.h"
#include "mail/message/MessagePause.h"
#include "platform/registry/Registry.h"

#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace kavrin::bench {

// User and system CPU time of this process so far.
inline double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A field of /proc/self/status in kilobytes ("VmRSS:", "VmHWM:"); 0 when missing.
inline long ProcStatusKb(std::string_view field)
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == field) {
            long kb = 0;
            status >> kb;
            return kb;
        }
        status.ignore(1 << 12, '\n');
    }
    return 0;
}

// Resident set now, in kilobytes.
inline long CurrentRssKb()
{
    return ProcStatusKb("VmRSS:");
}

// Peak resident set in kilobytes since the last ResetPeakRss.
inline long PeakRssKb()
{
    if (const long kb = ProcStatusKb("VmHWM:"); kb != 0)
        return kb;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Lets the peak start again from the current resident set (Linux >= 4.0).
inline void ResetPeakRss()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

class Workspace {
public:
    // Empty pause functions leave the pump's waits in place.
    explicit Workspace(MessageWaitFunction fixedPause = {}, MessageWaitFunction retryWait = {})
    {
        char pattern[] = "/tmp/kavrin-bench-XXXXXX";
        if (::mkdtemp(pattern) == nullptr)
            std::abort();
        m_folder = pattern;
        m_previous = std::filesystem::current_path();
        std::filesystem::current_path(m_folder);
        SetRegistryPath((m_folder / "registry.db").string());
        ResetMessageNumbering();
        SetMessagePauses(std::move(fixedPause), std::move(retryWait));
    }
    ~Workspace()
    {
        SetMessagePauses({}, {});
        SetRegistryPath("");
        std::filesystem::current_path(m_previous);
        std::filesystem::remove_all(m_folder);
    }
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;

private:
    std::filesystem::path m_folder;
    std::filesystem::path m_previous;
};

} // namespace kavrin::bench
