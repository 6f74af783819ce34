// NotifyListener: the service manager's end of the notify protocol for
// tests: a datagram socket at a path that the service's NOTIFY_SOCKET names,
// collecting the reports ("READY=1", "STOPPING=1", ...) it receives.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kavrin::test {

class NotifyListener {
public:
    explicit NotifyListener(const std::filesystem::path& path);
    ~NotifyListener();
    NotifyListener(const NotifyListener&) = delete;
    NotifyListener& operator=(const NotifyListener&) = delete;

    // Reports until one contains `text` (or the time runs out).
    bool WaitFor(const std::string& text, int timeoutMs);
    const std::string& Path() const { return m_path; }
    std::vector<std::string> reports;

private:
    std::string m_path;
    int m_fd = -1;
};

} // namespace kavrin::test
