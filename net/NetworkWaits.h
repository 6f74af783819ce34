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

// The one wait a stop does not end: a server's reply to the end of a mail's
// data, since the server may hold the mail already and breaking off would
// hand it over a second time later. While an OwedReplyWait lives, a stop
// can be told what it still waits for and how long at most.
class OwedReplyWait {
public:
    explicit OwedReplyWait(int seconds) noexcept;
    ~OwedReplyWait();
    OwedReplyWait(const OwedReplyWait&) = delete;
    OwedReplyWait& operator=(const OwedReplyWait&) = delete;
};
// Told once per owed wait that a stop has met, with the seconds it may
// still take; called on the stopping thread or on the waiting one,
// whichever sees the other second.
using OwedReplyNotice = void (*)(int secondsLeft);
void SetOwedReplyNotice(OwedReplyNotice notice) noexcept;
// For the stopper, after EndNetworkWaits: tells the notice of an owed wait
// under way, if any.
void TellOwedReply() noexcept;

} // namespace kavrin
