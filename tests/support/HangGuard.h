// HangGuard: for a test whose fault would be a hang (work that waits on a
// peer that never reads). When the watched work has not ended within its
// limit, `release` runs on a thread of the guard's own and lets go of what
// the peer holds up (drains it, closes it), so that the work ends and the
// test fails instead of hanging. The limit is far above what the work
// takes on the busiest machine: it bounds a wait on the peer, which no
// amount of load makes the work need.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace kavrin::test {

class HangGuard {
public:
    // `release` is told whether the work has ended meanwhile, and may keep
    // letting go until it has.
    HangGuard(int limitMs, std::function<void(const std::atomic<bool>& ended)> release)
        : m_thread([this, limitMs, release = std::move(release)] {
              std::unique_lock<std::mutex> lock(m_mutex);
              if (m_wake.wait_for(lock, std::chrono::milliseconds(limitMs), [this] { return m_ended.load(); }))
                  return;
              lock.unlock();
              m_released = true;
              release(m_ended);
          })
    {
    }
    ~HangGuard() { (void)End(); }
    HangGuard(const HangGuard&) = delete;
    HangGuard& operator=(const HangGuard&) = delete;

    // The work has ended: true when it ended without the release.
    bool End()
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_ended = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
        return !m_released;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::atomic<bool> m_ended{false};
    std::atomic<bool> m_released{false};
    std::thread m_thread; // last: it uses the members above
};

} // namespace kavrin::test
