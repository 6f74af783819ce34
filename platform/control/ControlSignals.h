// The signals that control the service: SIGTERM and SIGINT ask it to stop,
// SIGUSR1 asks for a mail cycle now, SIGUSR2 for a replay of the log
// backlog. They are blocked in every thread (block them in main before any
// thread starts; threads inherit the mask) and read by one control thread
// through a signalfd, so no handler ever runs inside the mail code.
#pragma once

#include <optional>

namespace kavrin {

// Blocks the control signals in the calling thread (and so in every
// thread created after it). Throws std::runtime_error on failure.
void BlockControlSignals();

class ControlSignals {
public:
    // A non-blocking signalfd for the control signals. Throws
    // std::runtime_error with the reason when it cannot be made.
    ControlSignals();
    ~ControlSignals();
    ControlSignals(const ControlSignals&) = delete;
    ControlSignals& operator=(const ControlSignals&) = delete;

    [[nodiscard]] int Fd() const { return m_fd; }
    // The next pending signal number; nothing when none is pending.
    [[nodiscard]] std::optional<int> Read();

private:
    int m_fd = -1;
};

} // namespace kavrin
