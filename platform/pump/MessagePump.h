// MessagePump: one re-entrant message pump per thread, standing in for the
// window-message loop that drove Winsock's asynchronous sockets.
//
// It owns, per thread: the targets (sockets and other receivers, named by
// TargetId with a generation), the watched descriptors with Winsock's
// notification rules, and one FIFO of notifications and posted messages.
// Promises:
//  - Re-enabled, not level-triggered, notifications: after FD_READ no further
//    FD_READ until the owner received (OnReceiveCalled); FD_ACCEPT again only
//    after accept; FD_OOB only after an out-of-band read; FD_WRITE after a
//    connect completed and after a send that could not take everything.
//  - A connect reports FD_CONNECT (with the SO_ERROR) first, then FD_WRITE.
//  - FD_CLOSE exactly once, and only after the buffered data was read; after
//    it the socket's input is no longer watched. A reset gives FD_CLOSE with
//    its error at once.
//  - Re-entrancy: handlers may pump again (nested waits). A target gets no
//    second notification of the kind whose handler is still running; after a
//    handler returns the dispatcher looks its target up again by id, and a
//    target unregistered or disposed meanwhile is freed only when its last
//    handler frame has returned. Notifications and messages for a gone
//    target are dropped.
//  - Waits are event-driven: SleepAndPump(N) returns as soon as an event was
//    dispatched; PauseAndPump(N) pumps for the whole N ms. Time comes from
//    CurrentClock(), which tests may replace.
// Everything but PumpInbox is used on the pump's own thread only.
#pragma once

#include "platform/pump/PumpBackend.h"
#include "platform/pump/PumpTarget.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace kavrin {

// The part of a pump that other threads may use: post a message to one of
// its targets (e.g. the completion of a look-up run elsewhere) or ask the
// thread to quit. Safe to keep after the pump is gone (posting then fails).
class PumpInbox {
public:
    ~PumpInbox();
    // False when the pump no longer exists.
    bool Post(TargetId target, PostedMessage message);
    void RequestQuit();

private:
    friend class MessagePump;
    PumpInbox();
    void Wake();

    std::mutex m_lock;
    std::deque<std::pair<TargetId, PostedMessage>> m_messages;
    // Set with the messages, so that a pass with nothing posted (nearly
    // every pass) looks at the flag instead of taking the lock.
    std::atomic<bool> m_posted{false};
    int m_eventFd = -1;
    bool m_closed = false;
    std::atomic<bool> m_quit{false};
};

class MessagePump {
public:
    enum class SocketRole { Stream, Datagram };

    // This thread's pump, made on first use. Registrations share ownership,
    // so a socket that outlives the thread's own reference still finds it.
    static std::shared_ptr<MessagePump> ForThisThread();

    explicit MessagePump(std::unique_ptr<PumpBackend> backend = nullptr);
    ~MessagePump();
    MessagePump(const MessagePump&) = delete;
    MessagePump& operator=(const MessagePump&) = delete;

    // Replaces the readiness back-end (e.g. a GUI toolkit's).
    void SetBackend(std::unique_ptr<PumpBackend> backend);

    // ---- Targets -------------------------------------------------------
    [[nodiscard]] TargetId Register(PumpTarget& target);
    // Nothing is delivered to the target afterwards. Called from a handler of
    // that target, the slot stays reserved until the handler returns.
    void Unregister(TargetId id);
    // Deletes `object` (which is the target `id`) now, or, while one of its
    // handlers runs, after the last one returned; nothing more is delivered
    // to it meanwhile. Use this to delete a socket from within a handler
    // (e.g. a listener dropping a session inside the session's OnClose).
    void DisposeWhenIdle(TargetId id, std::unique_ptr<PumpTarget> object);
    [[nodiscard]] bool IsAlive(TargetId id) const;
    [[nodiscard]] bool IsInHandler(TargetId id) const;

    // ---- Watched sockets (used by the socket calls, see SocketCalls.h) --
    // Starts watching `fd` for the target. A stream is silent until it is
    // connecting, connected or listening; a datagram socket is open at once.
    void WatchSocket(TargetId id, int fd, SocketRole role);
    // Stops watching (before the descriptor is closed); queued network
    // notifications for it are dropped.
    void UnwatchSocket(TargetId id);
    // The event mask (WSAAsyncSelect): re-enables read, accept and
    // out-of-band; on a connected stream with FD_WRITE, a write notification
    // follows. Notifications outside the mask are not delivered, 0 is silence.
    void SelectEvents(TargetId id, long mask);
    [[nodiscard]] long SelectedEvents(TargetId id) const;
    void OnReceiveCalled(TargetId id, bool outOfBand = false);
    // A stream's read notification that is known to find bytes: queued for
    // data the last wait saw, with no receive on the socket since. The
    // socket then needs no look at what is waiting before its handler runs.
    [[nodiscard]] bool ReadSurelyWaiting(TargetId id) const;
    void OnSendIncomplete(TargetId id);   // EAGAIN or a short send
    void OnAcceptCalled(TargetId id);
    void OnListening(TargetId id);
    void OnConnectStarted(TargetId id);   // connect() said "in progress"
    // connect() completed at once: FD_CONNECT(error) is queued, then FD_WRITE.
    void OnConnectCompleted(TargetId id, int winsockError);
    // An accepted stream: connected, no FD_CONNECT.
    void OnAccepted(TargetId id);

    // ---- Posted messages -------------------------------------------------
    void Post(TargetId id, PostedMessage message);
    [[nodiscard]] std::shared_ptr<PumpInbox> Inbox() const { return m_inbox; }

    // ---- Running ---------------------------------------------------------
    // A notification or message is waiting (looks at the network without
    // blocking when the queue holds nothing deliverable).
    [[nodiscard]] bool HasWaitingMessage();
    // Delivers the oldest deliverable entry; false when there was none.
    bool DispatchOne();
    // Waits up to maxMs until something is deliverable; does not deliver.
    bool WaitForMessage(int maxMs);
    // Delivers everything waiting now (one look at the network), then runs
    // the idle handler; false when the thread is quitting.
    bool PumpMessages();
    // "Sleep N ms and pump": returns as soon as something was delivered.
    bool SleepAndPump(int maxMs);
    // A fixed pause that keeps pumping for its whole length.
    bool PauseAndPump(int ms);
    // One pass: wait up to timeoutMs for the network, then deliver what was
    // waiting at that moment. Returns the number delivered.
    std::size_t RunOnePass(int timeoutMs);

    void RequestQuit() { m_inbox->RequestQuit(); }
    [[nodiscard]] bool IsQuitting() const { return m_inbox->m_quit.load(); }
    void ClearQuit() { m_inbox->m_quit.store(false); }
    // Called by PumpMessages with 0, 1, 2 ... until it returns false.
    void SetIdleHandler(std::function<bool(long count)> handler) { m_idle = std::move(handler); }
    // The handler in place, so that a caller can chain to it and put it back.
    [[nodiscard]] const std::function<bool(long count)>& IdleHandler() const { return m_idle; }

private:
    enum class Phase : std::uint8_t { Silent, Connecting, Open, Listening };
    struct Slot;
    struct Entry;

    [[nodiscard]] Slot* Find(TargetId id);
    [[nodiscard]] const Slot* Find(TargetId id) const;
    void Release(std::uint32_t index);
    // The slot's descriptor, kept in m_watched; the back-end forgets the old one.
    void SetWatchedFd(std::uint32_t index, int fd);
    void FinishDeadSlot(std::uint32_t index);
    void Queue(std::uint32_t index, long event, int error);
    void Collect(int timeoutMs);
    // Takes the messages other threads posted; `woken`: the wait saw the
    // wake-up counter set, so it is read back to zero.
    void DrainInbox(bool woken);
    void HandleReadiness(std::uint32_t index, short revents);
    [[nodiscard]] bool Deliverable(Entry& entry, bool& drop);
    [[nodiscard]] bool FindDeliverable(std::deque<Entry>::iterator& out);
    void Deliver(Entry entry);

    std::unique_ptr<PumpBackend> m_backend;
    std::shared_ptr<PumpInbox> m_inbox;
    std::vector<Slot> m_slots;
    std::vector<std::uint32_t> m_freeSlots;
    // The slots with a descriptor, in slot order: a pass looks at these only.
    std::vector<std::uint32_t> m_watched;
    std::deque<Entry> m_queue;
    std::deque<std::pair<TargetId, PostedMessage>> m_inboxTaken; // kept: made anew, a deque allocates
    bool m_waitJustCollected = false; // the last Collect waited, and no handler ran since
    std::vector<PumpInterest> m_interests;
    std::vector<PumpReadiness> m_ready;
    std::function<bool(long)> m_idle;
};

// An RAII registration with the calling thread's pump.
class PumpRegistration {
public:
    explicit PumpRegistration(PumpTarget& target);
    ~PumpRegistration();
    PumpRegistration(const PumpRegistration&) = delete;
    PumpRegistration& operator=(const PumpRegistration&) = delete;

    [[nodiscard]] TargetId Id() const { return m_id; }
    [[nodiscard]] MessagePump& Pump() const { return *m_pump; }
    [[nodiscard]] const std::shared_ptr<MessagePump>& SharedPump() const { return m_pump; }

private:
    std::shared_ptr<MessagePump> m_pump;
    TargetId m_id;
};

// The calling thread's pump, for the common waits.
inline MessagePump& ThisThreadPump() { return *MessagePump::ForThisThread(); }

} // namespace kavrin
