// UniqueFd: sole owner of one open file descriptor, closed when the owner
// goes. The archive files and the message files hold their descriptors
// through it, so no path of an exception leaks one.
#pragma once

#include <unistd.h>

#include <utility>

namespace kavrin {

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    ~UniqueFd() { Reset(); }
    UniqueFd(UniqueFd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        if (this != &other) {
            Reset();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    [[nodiscard]] int Get() const { return m_fd; }
    [[nodiscard]] bool IsOpen() const { return m_fd >= 0; }
    explicit operator bool() const { return IsOpen(); }

    // Closes now and reports whether the close succeeded (a failed close
    // can be the first sign of a failed write).
    bool Close()
    {
        if (m_fd < 0)
            return true;
        const int rc = ::close(std::exchange(m_fd, -1));
        return rc == 0;
    }
    void Reset() { (void)Close(); }

private:
    int m_fd = -1;
};

} // namespace kavrin
