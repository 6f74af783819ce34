// SingleInstanceGuard: keeps a second KavrinAdmin from running. The guard
// is an exclusive lock (flock) on a file in the given folder (the user's
// runtime folder) named after the program ("KavrinAdmin Class.lock"). The system drops the lock when its
// process ends, however it ends, so a file left by a crashed instance is
// simply taken over by the next start.
#pragma once

#include <string>

namespace kavrin::adminui {

class SingleInstanceGuard {
public:
    SingleInstanceGuard() = default;
    ~SingleInstanceGuard();
    SingleInstanceGuard(const SingleInstanceGuard&) = delete;
    SingleInstanceGuard& operator=(const SingleInstanceGuard&) = delete;

    // True when this is the only instance. nameId: the text whose first
    // line, with " Class", names the guard; folder ends with "/" (empty:
    // none to guard with, the start is never refused).
    bool Acquire(int nameId, const std::string& folder);
    [[nodiscard]] const std::string& Name() const { return m_strName; }

private:
    int m_hLock = -1;
    std::string m_strName;
};

} // namespace kavrin::adminui
