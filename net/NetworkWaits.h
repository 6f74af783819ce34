// The end of every network wait of the process: when the service is asked
// to stop, a mail cycle must not sit out a silent server's time-out. From
// EndNetworkWaits on, a line socket's connect, read and reply waits fail
// at their next pass (within a wait pass, 100 ms) with text 800, as any
// failed session does: the session code keeps what it has, deletes
// nothing more on the server and saves the queue. Any thread may end the
// waits; the waiting thread's pump must be woken to see it at once.
#pragma once

namespace kavrin {

void EndNetworkWaits() noexcept;
[[nodiscard]] bool NetworkWaitsEnded() noexcept;
// Throws text 800 as a ccException once the waits are ended.
void ThrowIfNetworkWaitsEnded();
// Waits work again (tests, which end them in their own process).
void ResumeNetworkWaits() noexcept;

} // namespace kavrin
