/*
 * Runs an event loop that turns socket readiness and posted messages into handler calls on its own
 * thread. Collect drains the inbox that other threads post to, derives poll interests from the
 * state of each watched slot, waits and queues notifications; DispatchOne then picks the first
 * entry that may run and Deliver calls its target. Ids carry a slot's generation and watches carry
 * a serial, so late entries for an earlier target or socket are dropped. Handlers may pump again,
 * so a slot counts its running calls and is released only after the last.
 */
#include "platform/pump/MessagePump.h"

#include "platform/pump/Clock.h"
#include "platform/pump/EpollBackend.h"
#include "platform/pump/SocketEvents.h"
#include "platform/pump/WinsockErrors.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace kavrin {

namespace {

// All bits set: a slot's tag could equal it only with index 0xffffffff, far beyond the size of a
// real table.
constexpr std::uint64_t kInboxTag = ~std::uint64_t{0};

std::uint32_t IndexOf(TargetId id) { return static_cast<std::uint32_t>(id & 0xffffffffu); }
std::uint32_t GenerationOf(TargetId id) { return static_cast<std::uint32_t>(id >> 32); }
// The generation fills the high 32 bits and the index the low ones: slot 3 in generation 2 becomes
// 0x0000000200000003.
TargetId MakeId(std::uint32_t index, std::uint32_t generation)
{
    return (static_cast<TargetId>(generation) << 32) | index;
}

// Reading SO_ERROR also clears it, so the caller has to use the result at once.
int PendingSocketError(int fd)
{
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
        return WinsockErrorFromErrno(errno);
    return WinsockErrorFromErrno(err);
}

// A failed ioctl counts as no bytes, which lets HandleReadiness go on to report the close.
int BytesWaiting(int fd)
{
    int n = 0;
    if (::ioctl(fd, FIONREAD, &n) != 0)
        return 0;
    return n;
}

// Writing to a connection the peer has closed would otherwise raise SIGPIPE and end the process;
// with the signal ignored the call fails with EPIPE. The setting holds for the whole process, so
// once is enough for every pump.
void IgnoreSigpipeOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

} // namespace

// ---- PumpInbox ------------------------------------------------------------

PumpInbox::PumpInbox() : m_eventFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

PumpInbox::~PumpInbox()
{
    if (m_eventFd >= 0)
        ::close(m_eventFd);
}

// A write that fails because the counter is full does no harm: the descriptor is readable by then,
// so the wait ends all the same.
void PumpInbox::Wake()
{
    const std::uint64_t one = 1;
    if (m_eventFd >= 0)
        (void)!::write(m_eventFd, &one, sizeof one);
}

// Message, flag and wake-up change under one lock, so DrainInbox cannot clear the flag of a
// message it has not taken. Returns false, and discards the message, once the pump's destructor
// has closed the inbox.
bool PumpInbox::Post(TargetId target, PostedMessage message)
{
    std::lock_guard guard(m_lock);
    if (m_closed)
        return false;
    m_messages.emplace_back(target, std::move(message));
    m_posted.store(true, std::memory_order_release);
    Wake();
    return true;
}

void PumpInbox::RequestQuit()
{
    // Set before the wake-up, so that a wait ended by it finds the pump quitting.
    m_quit.store(true);
    std::lock_guard guard(m_lock);
    Wake();
}

// ---- Slots and queue entries -------------------------------------------

struct MessagePump::Slot {
    PumpTarget* target = nullptr;
    std::uint32_t generation = 1;
    bool inUse = false;
    bool dead = false;          // unregistered or disposed; nothing is delivered
    int frames = 0;             // handler calls of this target on the stack
    long busy = 0;              // kinds whose handler is running
    // Owned here from DisposeWhenIdle until the last running handler has returned.
    std::unique_ptr<PumpTarget> disposal;

    int fd = -1;
    // Counts the slot's watches over all its targets, so that a watch's tag
    // (slot and serial) names it alone: a back-end that keeps registrations
    // tells by it a new socket on a reused descriptor number.
    std::uint32_t watchSerial = 0;
    SocketRole role = SocketRole::Stream;
    // Decides which poll events Collect asks for; a silent slot asks for none.
    Phase phase = Phase::Silent;
    long mask = 0;
    long queued = 0;            // network notifications waiting in the queue
    // The armed flags limit each kind to one notification at a time: cleared when it is queued,
    // set again by the matching receive or accept call or by SelectEvents.
    bool readArmed = true;
    bool acceptArmed = true;
    bool oobArmed = true;
    // Set when a send fell short; Collect then asks for POLLOUT until FD_WRITE has been queued.
    bool writePending = false;
    // Keeps FD_CLOSE to one per watch and stops further interest in the stream's input.
    bool closeReported = false;
    bool readSurelyWaiting = false; // see ReadSurelyWaiting
};

// One handler call still to be made. A network entry uses event, error and watchSerial; any other
// carries a posted message.
struct MessagePump::Entry {
    TargetId id = kNoTarget;
    bool network = false;
    long event = 0;
    int error = 0;
    std::uint32_t watchSerial = 0;
    PostedMessage message;
};

// ---- Construction ----------------------------------------------------------

std::shared_ptr<MessagePump> MessagePump::ForThisThread()
{
    // The thread's own reference ends with the thread; whoever holds a copy keeps the pump beyond
    // that.
    thread_local std::shared_ptr<MessagePump> pump = std::make_shared<MessagePump>();
    return pump;
}

MessagePump::MessagePump(std::unique_ptr<PumpBackend> backend)
    : m_backend(backend ? std::move(backend) : std::make_unique<EpollBackend>()),
      m_inbox(new PumpInbox())
{
    IgnoreSigpipeOnce();
}

MessagePump::~MessagePump()
{
    // From here on PumpInbox::Post returns false, and messages not yet drained are dropped.
    std::lock_guard guard(m_inbox->m_lock);
    m_inbox->m_closed = true;
    m_inbox->m_messages.clear();
}

// Null keeps the present back-end. A new one learns of the watched sockets from the next Collect,
// which hands over the whole list.
void MessagePump::SetBackend(std::unique_ptr<PumpBackend> backend)
{
    if (backend)
        m_backend = std::move(backend);
}

// ---- Targets ---------------------------------------------------------------

MessagePump::Slot* MessagePump::Find(TargetId id)
{
    // An id kept after its slot was released gives null even when the slot serves another target,
    // because the generation no longer matches.
    const std::uint32_t index = IndexOf(id);
    if (id == kNoTarget || index >= m_slots.size())
        return nullptr;
    Slot& s = m_slots[index];
    return s.inUse && s.generation == GenerationOf(id) ? &s : nullptr;
}

const MessagePump::Slot* MessagePump::Find(TargetId id) const
{
    return const_cast<MessagePump*>(this)->Find(id);
}

TargetId MessagePump::Register(PumpTarget& target)
{
    std::uint32_t index;
    if (!m_freeSlots.empty()) {
        index = m_freeSlots.back();
        m_freeSlots.pop_back();
    } else {
        index = static_cast<std::uint32_t>(m_slots.size());
        m_slots.emplace_back();
    }
    Slot& s = m_slots[index];
    // Two counters survive the reset: the generation keeps ids of earlier targets invalid, the
    // serial keeps tags of earlier watches distinct.
    const std::uint32_t generation = s.generation;
    const std::uint32_t watchSerial = s.watchSerial;
    s = Slot{};
    s.generation = generation;
    s.watchSerial = watchSerial;
    s.inUse = true;
    s.target = &target;
    return MakeId(index, generation);
}

void MessagePump::Release(std::uint32_t index)
{
    Slot& s = m_slots[index];
    std::uint32_t next = s.generation + 1;
    // After 0xffffffff comes 1, since slot 0 in generation 0 would have the id 0.
    if (next == 0)
        next = 1;
    // Must come before the reset, which would lose the descriptor that the back-end has to forget
    // and leave the index behind in m_watched.
    SetWatchedFd(index, -1);
    const std::uint32_t watchSerial = s.watchSerial;
    s = Slot{};
    s.generation = next;
    s.watchSerial = watchSerial;
    m_freeSlots.push_back(index);
}

// While a handler of the target is on the stack the slot is only marked dead: the FrameEnd of that
// call still needs it and has it released when the last frame ends.
void MessagePump::Unregister(TargetId id)
{
    Slot* s = Find(id);
    if (!s)
        return;
    s->target = nullptr;
    s->dead = true;
    SetWatchedFd(IndexOf(id), -1);
    s->phase = Phase::Silent;
    ++s->watchSerial;
    if (s->frames == 0 && !s->disposal)
        Release(IndexOf(id));
}

// With no handler running, or with an unknown id, the object is destroyed at once. Otherwise the
// slot takes ownership, nothing more is delivered, and the object lives until its last running
// handler has returned.
void MessagePump::DisposeWhenIdle(TargetId id, std::unique_ptr<PumpTarget> object)
{
    Slot* s = Find(id);
    if (!s || s->frames == 0) {
        object.reset(); // its destructor unregisters
        return;
    }
    s->dead = true;
    s->disposal = std::move(object);
}

void MessagePump::FinishDeadSlot(std::uint32_t index)
{
    Slot& s = m_slots[index];
    const TargetId id = MakeId(index, s.generation);
    if (s.disposal) {
        // Moved out first, because the destructor's Unregister releases the slot only when it
        // holds no disposal. The Find below then fails on the new generation, so the slot is not
        // released twice.
        std::unique_ptr<PumpTarget> doomed = std::move(s.disposal);
        doomed.reset(); // the destructor normally unregisters, releasing the slot
    }
    if (Find(id))
        Release(index);
}

bool MessagePump::IsAlive(TargetId id) const
{
    const Slot* s = Find(id);
    return s && !s->dead;
}

bool MessagePump::IsInHandler(TargetId id) const
{
    const Slot* s = Find(id);
    return s && s->frames > 0;
}

// ---- Watched sockets -------------------------------------------------------

void MessagePump::SetWatchedFd(std::uint32_t index, int fd)
{
    Slot& s = m_slots[index];
    const bool watched = s.fd >= 0;
    // Done even when the same number is set again, as it may stand for another socket by now.
    if (watched)
        m_backend->Forget(s.fd);
    s.fd = fd;
    // m_watched lists the slots that have a descriptor, sorted by index. Replacing one descriptor
    // by another leaves the list as it is.
    if (watched == (fd >= 0))
        return;
    const auto at = std::lower_bound(m_watched.begin(), m_watched.end(), index);
    if (fd >= 0)
        m_watched.insert(at, index);
    else
        m_watched.erase(at);
}

// Starts a new watch and keeps the event mask. The raised serial makes entries of the earlier
// watch undeliverable, so queued can start empty. A datagram socket is open at once; a stream
// stays silent until it connects, listens or is accepted.
void MessagePump::WatchSocket(TargetId id, int fd, SocketRole role)
{
    Slot* s = Find(id);
    if (!s)
        return;
    SetWatchedFd(IndexOf(id), fd);
    ++s->watchSerial;
    s->role = role;
    s->phase = role == SocketRole::Datagram ? Phase::Open : Phase::Silent;
    s->queued = 0;
    s->readArmed = s->acceptArmed = s->oobArmed = true;
    s->writePending = false;
    s->closeReported = false;
    s->readSurelyWaiting = false;
}

void MessagePump::UnwatchSocket(TargetId id)
{
    if (Slot* s = Find(id)) {
        SetWatchedFd(IndexOf(id), -1);
        ++s->watchSerial;
        s->phase = Phase::Silent;
        s->queued = 0;
        s->readSurelyWaiting = false;
    }
}

void MessagePump::SelectEvents(TargetId id, long mask)
{
    Slot* s = Find(id);
    if (!s)
        return;
    s->mask = mask;
    s->readArmed = s->acceptArmed = s->oobArmed = true;
    // An open socket that selects FD_WRITE is told at once that it may send, unless a send already
    // waits for room; then POLLOUT brings the notification.
    if (s->fd >= 0 && s->phase == Phase::Open && (mask & FD_WRITE) && !s->writePending && !s->closeReported)
        Queue(IndexOf(id), FD_WRITE, 0);
}

long MessagePump::SelectedEvents(TargetId id) const
{
    const Slot* s = Find(id);
    return s ? s->mask : 0;
}

void MessagePump::OnReceiveCalled(TargetId id, bool outOfBand)
{
    if (Slot* s = Find(id)) {
        if (outOfBand) {
            s->oobArmed = true;
        } else {
            // One receive allows one more notification: if 6 of 10 bytes are left unread, the
            // stream is still readable at the next Collect and FD_READ is queued again.
            s->readArmed = true;
            s->readSurelyWaiting = false;
        }
    }
}

bool MessagePump::ReadSurelyWaiting(TargetId id) const
{
    const Slot* s = Find(id);
    return s && s->readSurelyWaiting;
}

void MessagePump::OnSendIncomplete(TargetId id)
{
    if (Slot* s = Find(id); s && s->fd >= 0)
        s->writePending = true;
}

void MessagePump::OnAcceptCalled(TargetId id)
{
    if (Slot* s = Find(id))
        s->acceptArmed = true;
}

void MessagePump::OnListening(TargetId id)
{
    if (Slot* s = Find(id); s && s->fd >= 0) {
        s->phase = Phase::Listening;
        s->acceptArmed = true;
    }
}

void MessagePump::OnConnectStarted(TargetId id)
{
    if (Slot* s = Find(id); s && s->fd >= 0)
        s->phase = Phase::Connecting;
}

// Serves a connect whose result is already known. The result is queued, not delivered from here,
// and FD_CONNECT goes ahead of the first FD_WRITE.
void MessagePump::OnConnectCompleted(TargetId id, int winsockError)
{
    Slot* s = Find(id);
    if (!s || s->fd < 0)
        return;
    s->phase = winsockError == 0 ? Phase::Open : Phase::Silent;
    Queue(IndexOf(id), FD_CONNECT, winsockError);
    if (winsockError == 0)
        Queue(IndexOf(id), FD_WRITE, 0);
}

void MessagePump::OnAccepted(TargetId id)
{
    if (Slot* s = Find(id); s && s->fd >= 0)
        s->phase = Phase::Open;
}

// Ignores the mask, which Deliverable checks when the entry's turn comes; a later SelectEvents can
// thus still withdraw the event.
void MessagePump::Queue(std::uint32_t index, long event, int error)
{
    Slot& s = m_slots[index];
    if (s.queued & event)
        return; // one of this kind is already waiting: Winsock records, not counts
    s.queued |= event;
    Entry e;
    e.id = MakeId(index, s.generation);
    e.network = true;
    e.event = event;
    e.error = error;
    e.watchSerial = s.watchSerial;
    m_queue.push_back(std::move(e));
}

// ---- Posted messages -------------------------------------------------------

void MessagePump::Post(TargetId id, PostedMessage message)
{
    // The id is not checked here: an entry for a target that is gone is dropped when
    // FindDeliverable reaches it. The queue has no lock, so other threads must go through
    // PumpInbox.
    Entry e;
    e.id = id;
    e.message = std::move(message);
    m_queue.push_back(std::move(e));
}

void MessagePump::DrainInbox(bool woken)
{
    // A message posted after this look sets the wake-up counter, which
    // ends the wait that follows.
    if (!woken && !m_inbox->m_posted.load(std::memory_order_acquire))
        return;
    {
        std::lock_guard guard(m_inbox->m_lock);
        // The wake-up counter is reset only when the wait saw it set: a
        // message posted meanwhile sets it again and ends the next wait.
        std::uint64_t counter;
        if (woken && m_inbox->m_eventFd >= 0)
            (void)!::read(m_inbox->m_eventFd, &counter, sizeof counter);
        // m_inboxTaken is empty at this point, so the swap empties the inbox, and the queueing is
        // done outside the lock.
        m_inboxTaken.swap(m_inbox->m_messages);
        m_inbox->m_posted.store(false, std::memory_order_relaxed);
    }
    for (auto& [id, message] : m_inboxTaken)
        Post(id, std::move(message));
    // Otherwise the next swap would put these entries back into the inbox.
    m_inboxTaken.clear();
}

// ---- Collecting network readiness -----------------------------------------

void MessagePump::Collect(int timeoutMs)
{
    DrainInbox(false);
    std::deque<Entry>::iterator unused;
    // Something that can be delivered already turns the wait into a mere look at the network.
    if (FindDeliverable(unused))
        timeoutMs = 0;

    m_interests.clear();
    for (const std::uint32_t i : m_watched) {
        const Slot& s = m_slots[i];
        if (!s.inUse || s.dead)
            continue;
        short events = 0;
        switch (s.phase) {
        case Phase::Silent:
            break;
        case Phase::Connecting:
            // A non-blocking connect that has ended, well or badly, makes the socket writable.
            events = POLLOUT;
            break;
        case Phase::Listening:
            if ((s.mask & FD_ACCEPT) && s.acceptArmed)
                events = POLLIN;
            break;
        case Phase::Open:
            if (s.role == SocketRole::Datagram) {
                if ((s.mask & FD_READ) && s.readArmed)
                    events |= POLLIN;
            } else if (!s.closeReported) {
                if (s.mask & FD_READ) {
                    // While a read notification awaits its receive, the socket's
                    // input is left alone: data or end of stream stays pending.
                    if (s.readArmed)
                        events |= POLLIN | POLLRDHUP;
                } else if (s.mask & FD_CLOSE) {
                    // Only the close is wanted. POLLIN is left out because unread data would end
                    // every wait.
                    events |= POLLRDHUP;
                }
                if ((s.mask & FD_OOB) && s.oobArmed)
                    events |= POLLPRI;
            }
            if ((s.mask & FD_WRITE) && s.writePending)
                events |= POLLOUT;
            break;
        }
        // The tag joins serial and index: serial 5 in slot 2 gives 0x0000000500000002.
        if (events != 0)
            m_interests.push_back({s.fd, events, (static_cast<std::uint64_t>(s.watchSerial) << 32) | i});
    }
    m_interests.push_back({m_inbox->m_eventFd, POLLIN, kInboxTag});

    Clock& clock = CurrentClock();
    // The real wait may be shorter than the wanted one. A simulated clock with no real budget
    // makes a wait of 300000 ms return at once, and AfterWait then moves its time on by the full
    // 300000 ms if nothing came.
    const int budget = timeoutMs > 0 ? clock.BlockingBudgetMs(timeoutMs) : 0;
    m_ready.clear();
    m_backend->Wait(m_interests, budget, m_ready);

    bool inboxWoke = false;
    for (const PumpReadiness& r : m_ready) {
        if (r.tag == kInboxTag) {
            inboxWoke = true;
            continue;
        }
        const auto index = static_cast<std::uint32_t>(r.tag & 0xffffffffu);
        const auto serial = static_cast<std::uint32_t>(r.tag >> 32);
        // Readiness counts only for the watch it was asked for, not for a later one in the same
        // slot.
        if (index < m_slots.size() && m_slots[index].inUse && m_slots[index].watchSerial == serial)
            HandleReadiness(index, r.revents);
    }
    // Done after the sockets, so this pass's network entries stand ahead of messages that arrived
    // during the wait.
    if (inboxWoke)
        DrainInbox(true);
    if (timeoutMs > 0)
        clock.AfterWait(timeoutMs, m_ready.empty() && !IsQuitting());
    m_waitJustCollected = timeoutMs > 0;
}

void MessagePump::HandleReadiness(std::uint32_t index, short revents)
{
    Slot& s = m_slots[index];
    if (s.dead || s.fd < 0)
        return;

    if (s.phase == Phase::Connecting) {
        // This tells how the connect ended: 0 opens the socket, anything else reaches the handler
        // as the error and leaves the slot silent.
        const int err = PendingSocketError(s.fd);
        s.phase = err == 0 ? Phase::Open : Phase::Silent;
        Queue(index, FD_CONNECT, err);
        if (err == 0)
            Queue(index, FD_WRITE, 0);
        return;
    }
    if (s.phase == Phase::Listening) {
        if (revents & (POLLIN | POLLERR | POLLHUP)) {
            // Off until OnAcceptCalled. With three connections waiting the handler hears of one;
            // after its accept the socket is still readable, and the next Collect queues another.
            s.acceptArmed = false;
            Queue(index, FD_ACCEPT, 0);
        }
        return;
    }
    if (s.phase != Phase::Open)
        return;

    if (s.role == SocketRole::Datagram) {
        if (revents & POLLERR)
            (void)PendingSocketError(s.fd); // an ICMP report; reading clears it
        if ((revents & POLLIN) && s.readArmed) {
            s.readArmed = false;
            Queue(index, FD_READ, 0);
        }
        if ((revents & POLLOUT) && s.writePending) {
            s.writePending = false;
            Queue(index, FD_WRITE, 0);
        }
        return;
    }

    if (revents & (POLLERR | POLLHUP)) {
        // A hang-up without an error goes on below, where unread data is announced before the
        // close.
        const int err = PendingSocketError(s.fd);
        if (err != 0 && !s.closeReported) {
            // A reset: the connection is gone, buffered data with it.
            s.closeReported = true;
            s.writePending = false;
            Queue(index, FD_CLOSE, err);
            return;
        }
    }
    // A hang-up or error also ends the wait for room, so that the next send can return the
    // failure.
    if ((revents & (POLLOUT | POLLHUP | POLLERR)) && s.writePending) {
        s.writePending = false;
        Queue(index, FD_WRITE, 0);
    }
    if ((revents & POLLPRI) && s.oobArmed) {
        s.oobArmed = false;
        Queue(index, FD_OOB, 0);
    }
    if (s.closeReported || !(revents & (POLLIN | POLLRDHUP | POLLHUP)))
        return;
    const bool peerDone = (revents & (POLLRDHUP | POLLHUP)) != 0;
    const bool readWanted = (s.mask & FD_READ) != 0;
    // POLLIN on a stream without the peer's end means bytes are waiting,
    // and only a receive on this socket takes them away.
    if (!peerDone) {
        if (readWanted && s.readArmed) {
            s.readArmed = false;
            s.readSurelyWaiting = true;
            Queue(index, FD_READ, 0);
        }
        return;
    }
    // If the peer sent 10 bytes and closed, FIONREAD gives 10 and FD_READ is queued; once they are
    // read it gives 0 and a later pass queues FD_CLOSE. Without FD_READ selected the close is
    // reported at once, whatever is unread.
    if (readWanted && BytesWaiting(s.fd) > 0) {
        // Data first; the close is reported once it has been read.
        if (s.readArmed) {
            s.readArmed = false;
            s.readSurelyWaiting = true;
            Queue(index, FD_READ, 0);
        }
        return;
    }
    // An ended stream stays readable, so continued interest in its input would end every wait.
    s.closeReported = true;
    Queue(index, FD_CLOSE, 0);
}

// ---- Delivering ------------------------------------------------------------

bool MessagePump::Deliverable(Entry& e, bool& drop)
{
    // Three outcomes: deliver now, drop (target gone, older watch, or event no longer selected),
    // or hold back while a handler of the same kind runs for this target.
    drop = false;
    Slot* s = Find(e.id);
    if (!s || s->dead || !s->target) {
        drop = true;
        return false;
    }
    long kind = e.message.exclusiveKind;
    if (e.network) {
        if (e.watchSerial != s->watchSerial || !(s->mask & e.event)) {
            drop = true;
            return false;
        }
        kind = e.event;
    }
    // A posted message with exclusiveKind 0 overlaps with nothing and is never held back.
    return (s->busy & kind) == 0;
}

bool MessagePump::FindDeliverable(std::deque<Entry>::iterator& out)
{
    // Held entries are passed over and stay queued: while A's FD_READ handler pumps, another
    // FD_READ for A waits, but one for B behind it goes out. The iterator returned is good only
    // until the queue changes.
    for (auto it = m_queue.begin(); it != m_queue.end();) {
        bool drop = false;
        if (Deliverable(*it, drop)) {
            out = it;
            return true;
        }
        if (drop) {
            // The bit has to go with its entry, or Queue would refuse that kind from then on. An
            // entry of an older watch leaves it alone, since the bit now belongs to the newer
            // watch.
            if (it->network)
                if (Slot* s = Find(it->id); s && s->watchSerial == it->watchSerial)
                    s->queued &= ~it->event;
            it = m_queue.erase(it);
        } else {
            ++it;
        }
    }
    return false;
}

// Deliverable must have just accepted the entry, as slot and target are not checked again here.
void MessagePump::Deliver(Entry e)
{
    m_waitJustCollected = false;
    const std::uint32_t index = IndexOf(e.id);
    Slot& s = m_slots[index];
    // Cleared before the call, so that the next notification of this kind can be queued meanwhile;
    // the busy bit holds it back until the handler returns.
    if (e.network)
        s.queued &= ~e.event;
    const long kind = e.network ? e.event : e.message.exclusiveKind;
    PumpTarget* target = s.target;
    ++s.frames;
    s.busy |= kind;

    // Undoes the bookkeeping however the call ends, by return or exception. Clearing the whole
    // kind is right because no two running calls of one target share a bit. Frames can still reach
    // 2, as when an FD_READ handler pumps and FD_WRITE is delivered.
    struct FrameEnd {
        MessagePump& pump;
        std::uint32_t index;
        long kind;
        ~FrameEnd()
        {
            // Looked up again: the handler may have grown the table, or
            // unregistered or disposed its target.
            Slot& slot = pump.m_slots[index];
            --slot.frames;
            slot.busy &= ~kind;
            if (slot.frames == 0 && slot.dead)
                pump.FinishDeadSlot(index);
        }
    } frameEnd{*this, index, kind};

    if (e.network)
        target->OnNetworkEvent(e.event, e.error);
    else
        target->OnPostedMessage(e.message);
}

bool MessagePump::DispatchOne()
{
    std::deque<Entry>::iterator it;
    if (!FindDeliverable(it))
        return false;
    // Taken out before the call, since a handler that posts or pumps changes the queue and
    // invalidates the iterator.
    Entry e = std::move(*it);
    if (it == m_queue.begin())
        m_queue.pop_front(); // nearly always: far cheaper than an erase
    else
        m_queue.erase(it);
    Deliver(std::move(e));
    return true;
}

bool MessagePump::HasWaitingMessage()
{
    std::deque<Entry>::iterator it;
    if (FindDeliverable(it))
        return true;
    // Looks at the network without blocking; no handler runs here.
    Collect(0);
    return FindDeliverable(it);
}

bool MessagePump::WaitForMessage(int maxMs)
{
    // Runs no handler. The loop is needed because a wait can end early with nothing deliverable,
    // for instance after a signal or when the new entry is held back. A maxMs of 0 or less gives a
    // single look.
    Clock& clock = CurrentClock();
    const std::int64_t deadline = clock.NowMs() + (maxMs > 0 ? maxMs : 0);
    std::deque<Entry>::iterator it;
    for (;;) {
        if (FindDeliverable(it))
            return true;
        // Asked after the queue, so a deliverable entry is reported even while quitting.
        if (IsQuitting())
            return false;
        const std::int64_t remaining = deadline - clock.NowMs();
        Collect(remaining > 0 ? static_cast<int>(remaining) : 0);
        if (FindDeliverable(it))
            return true;
        // A wait that used up the time ends here: one more look at the
        // network right after it would only cost a system call.
        if (remaining <= 0 || deadline - clock.NowMs() <= 0)
            return false;
    }
}

bool MessagePump::PumpMessages()
{
    // Right after a wait collected the events and before any handler ran, a
    // second look finds nothing new: the wait's events are dispatched as
    // they are. Only once per wait, so a loop of these calls still looks.
    if (!std::exchange(m_waitJustCollected, false))
        Collect(0);
    // Only what is waiting now and what the handlers post: a fast peer must
    // not keep this loop (and the caller's wait) running indefinitely.
    // No yield between events: the wait that follows gives the processor
    // away when there is nothing to do.
    while (DispatchOne()) {
        // Entries not yet dispatched stay in the queue.
        if (IsQuitting())
            return false;
    }
    // The idle callback is given 0, 1, 2 and so on until it returns false.
    if (m_idle)
        for (long count = 0; m_idle(count); ++count)
            std::this_thread::yield();
    return !IsQuitting();
}

// Stops waiting at the first message, whereas PauseAndPump goes on pumping until its whole time
// has passed.
bool MessagePump::SleepAndPump(int maxMs)
{
    (void)WaitForMessage(maxMs);
    return PumpMessages();
}

bool MessagePump::PauseAndPump(int ms)
{
    Clock& clock = CurrentClock();
    // With 0 or less the loop ends at once: nothing is pumped and the result is true.
    const std::int64_t deadline = clock.NowMs() + ms;
    bool running = true;
    for (;;) {
        const std::int64_t remaining = deadline - clock.NowMs();
        if (remaining <= 0)
            break;
        (void)WaitForMessage(static_cast<int>(remaining));
        running = PumpMessages();
        if (!running)
            break;
    }
    return running;
}

std::size_t MessagePump::RunOnePass(int timeoutMs)
{
    Collect(timeoutMs);
    // Counted before the first handler runs, so handlers that keep posting cannot prolong the
    // pass: with 3 deliverable entries whose handlers post 2 more, 3 are delivered and 2 stay for
    // the next pass.
    std::size_t waiting = m_queue.size();
    std::size_t delivered = 0;
    while (waiting-- > 0 && DispatchOne())
        ++delivered;
    return delivered;
}

// ---- Registration ----------------------------------------------------------

PumpRegistration::PumpRegistration(PumpTarget& target)
    : m_pump(MessagePump::ForThisThread()), m_id(m_pump->Register(target))
{
}

// Has to run on the pump's own thread, as Unregister changes the slot table without a lock.
PumpRegistration::~PumpRegistration() { m_pump->Unregister(m_id); }

} // namespace kavrin
