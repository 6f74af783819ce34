// The pump's notification rules, re-entrancy and lifetime guarantees, tested
// with real loopback connections on the test's own thread.
#include "platform/pump/Clock.h"
#include "platform/pump/MessagePump.h"
#include "platform/pump/SocketCalls.h"
#include "platform/pump/WinsockErrors.h"
#include "tests/platform/pump/PumpTestPeer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <poll.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

namespace kavrin::test {
namespace {

using ::testing::ElementsAre;

// Checks which handlers the message pump calls, how often and in what order, for sockets and for
// messages posted to targets. A typical test causes network traffic, runs the pump with PumpUntil
// until the expected notification has been recorded, then pauses a little longer so that an
// unwanted repeat would show up in the count. Receiving or sending is what turns the next
// notification on, and many expectations rest on that. Tests that use ThisThreadPump share one
// pump, so their sockets, targets and quit state must not outlive them.
TEST(MessagePump, ConnectReportsConnectThenWriteOnce)
{
    LoopbackListener listener;
    RecordingSocket client;
    ASSERT_TRUE(client.Create());
    ASSERT_FALSE(client.Connect("127.0.0.1", listener.Port()));
    // The connect is only under way here; its outcome arrives later as the connect notification.
    ASSERT_EQ(client.GetLastError(), WSAEWOULDBLOCK);
    listener.Accept();
    ASSERT_TRUE(PumpUntil([&] { return client.CountOf("write") > 0; }));
    // The condition above is met by the first write notification; this pause gives a second one
    // time to appear.
    ThisThreadPump().PauseAndPump(30);
    EXPECT_THAT(client.events, ElementsAre("connect:0", "write:0"));
}

TEST(MessagePump, RefusedConnectReportsTheError)
{
    unsigned port;
    {
        LoopbackListener gone; // a port that was just free
        port = gone.Port();
    }
    RecordingSocket client;
    ASSERT_TRUE(client.Create());
    ASSERT_FALSE(client.Connect("127.0.0.1", port));
    ASSERT_TRUE(PumpUntil([&] { return !client.events.empty(); }));
    ThisThreadPump().PauseAndPump(30);
    // 10061 is the Winsock number for a refused connection. The poll call also flags such a socket
    // as writable and hung up, yet neither a write nor a close may follow.
    EXPECT_THAT(client.events, ElementsAre("connect:10061"));
}

TEST(MessagePump, NoSecondReadNotificationWithoutReceive)
{
    ConnectedPair pair;
    LoopbackListener::SendAll(pair.peer, "first");
    ASSERT_TRUE(PumpUntil([&] { return pair.client.CountOf("read") == 1; }));
    LoopbackListener::SendAll(pair.peer, "second");
    ThisThreadPump().PauseAndPump(60);
    EXPECT_EQ(pair.client.CountOf("read"), 1) << "data still unread: no repeat";

    // One read takes both parts, and by receiving it arms the next notification, which "third"
    // then triggers.
    EXPECT_EQ(pair.client.ReadAll(), "firstsecond");
    LoopbackListener::SendAll(pair.peer, "third");
    ASSERT_TRUE(PumpUntil([&] { return pair.client.CountOf("read") == 2; }));
}

TEST(MessagePump, AReadNotificationWhoseBytesWereTakenMeanwhileIsDropped)
{
    // Both notifications come from one wait; whichever handler runs first
    // takes the other socket's bytes, so the other's notification has
    // nothing left to read and must not reach its handler.
    ConnectedPair a;
    ConnectedPair b;
    // Each handler empties both sockets, so the result is the same whichever the pump serves
    // first.
    a.client.onReceive = [&](RecordingSocket& self) { (void)self.ReadAll(), (void)b.client.ReadAll(); };
    b.client.onReceive = [&](RecordingSocket& self) { (void)self.ReadAll(), (void)a.client.ReadAll(); };
    LoopbackListener::SendAll(a.peer, "for a");
    LoopbackListener::SendAll(b.peer, "for b");
    pollfd fds[] = {{a.client.m_hSocket, POLLIN, 0}, {b.client.m_hSocket, POLLIN, 0}};
    // Waits outside the pump until both sockets are readable. Pumping here could deliver one
    // notification before the other socket's bytes had arrived, and the case under test would not
    // occur.
    for (int i = 0; i < 100 && ::poll(fds, 2, 50) < 2; ++i) {
    }
    ASSERT_EQ(::poll(fds, 2, 0), 2);
    // A timeout of 0 collects what is ready now without waiting, so both sockets are found in the
    // same pass.
    ThisThreadPump().RunOnePass(0);
    ThisThreadPump().PauseAndPump(30);
    EXPECT_EQ(a.client.CountOf("read") + b.client.CountOf("read"), 1);

    // The receive that took them turned notifications on again.
    a.client.onReceive = b.client.onReceive = nullptr;
    LoopbackListener::SendAll(a.peer, "again");
    LoopbackListener::SendAll(b.peer, "again");
    // Three is the one notification counted above plus one more for each socket.
    ASSERT_TRUE(PumpUntil([&] { return a.client.CountOf("read") + b.client.CountOf("read") == 3; }));
}

TEST(MessagePump, CloseComesOnceAndOnlyAfterTheDataWasRead)
{
    ConnectedPair pair;
    LoopbackListener::SendAll(pair.peer, "last words");
    pair.listener.CloseAccepted(pair.peer);
    ASSERT_TRUE(PumpUntil([&] { return pair.client.CountOf("read") == 1; }));
    // The peer's end has reached the socket by now, but the unread bytes come first and must hold
    // the close back.
    ThisThreadPump().PauseAndPump(60);
    EXPECT_EQ(pair.client.CountOf("close"), 0) << "close before the data was read";

    EXPECT_EQ(pair.client.ReadAll(), "last words");
    ASSERT_TRUE(PumpUntil([&] { return pair.client.CountOf("close") == 1; }));
    // A stream at its end stays readable, so the system would go on reporting it; the pump has to
    // announce it a single time.
    ThisThreadPump().PauseAndPump(60);
    EXPECT_EQ(pair.client.CountOf("close"), 1);
    EXPECT_EQ(pair.client.events.back(), "close:0");
}

TEST(MessagePump, ResetGivesCloseWithTheError)
{
    ConnectedPair pair;
    // Lingering switched on with a time of zero makes the close send a reset instead of an orderly
    // end.
    const linger hard{1, 0};
    ::setsockopt(pair.peer, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    pair.listener.CloseAccepted(pair.peer);
    ASSERT_TRUE(PumpUntil([&] { return pair.client.CountOf("close") == 1; }));
    EXPECT_EQ(pair.client.events.back(), "close:10054");
}

TEST(MessagePump, ShortSendAsksForOneWriteNotification)
{
    ConnectedPair pair;
    // A small send buffer lets the socket block after little data.
    int one = 4096;
    pair.client.SetSockOpt(SO_SNDBUF, &one, sizeof one);
    const std::string block(1 << 20, 'x');
    // A loaded machine may still be carrying sent bytes over into the peer's
    // receive buffer when the send fails; the room this frees is rightly
    // announced. Fill again until the peer's window is shut for good: from
    // then on, with the peer not reading, no notification may come.
    bool quiet = false;
    for (int attempt = 0; attempt < 20 && !quiet; ++attempt) {
        // Send may take only part of the block and still succeeds, so the loop runs until a call
        // fails. That failure is what asks for the write notification.
        while (pair.client.Send(block.data(), static_cast<int>(block.size())) >= 0) {
        }
        ASSERT_EQ(pair.client.GetLastError(), WSAEWOULDBLOCK);
        // Drops the notifications of the connect and of earlier attempts, so the counts below
        // start at this failed send.
        pair.client.events.clear();
        ThisThreadPump().PauseAndPump(30);
        quiet = pair.client.CountOf("write") == 0;
    }
    EXPECT_TRUE(quiet) << "the peer has not read yet";

    std::atomic<bool> stop{false};
    // The peer is drained on a thread of its own because this one is busy pumping. MSG_DONTWAIT
    // keeps the thread from blocking in recv, so it gets to see the stop flag.
    std::thread drain([fd = pair.peer, &stop] {
        char buf[65536];
        while (!stop.load())
            if (::recv(fd, buf, sizeof buf, MSG_DONTWAIT) <= 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    // The result is kept and asserted after the join: a failed ASSERT returns from the test at
    // once, and destroying a thread that was not joined ends the process.
    const bool notified = PumpUntil([&] { return pair.client.CountOf("write") == 1; });
    stop = true;
    drain.join();
    ASSERT_TRUE(notified);
    ThisThreadPump().PauseAndPump(30);
    EXPECT_EQ(pair.client.CountOf("write"), 1) << "write notifications are not continuous";
}

TEST(MessagePump, MaskZeroSilencesAndReselectingRearms)
{
    ConnectedPair pair;
    pair.client.AsyncSelect(0);
    LoopbackListener::SendAll(pair.peer, "hello");
    ThisThreadPump().PauseAndPump(50);
    EXPECT_TRUE(pair.client.events.empty());
    // The bytes arrived while the socket was silenced. Selecting again has to look at what is
    // already waiting, since no new data will come to trigger a notification.
    pair.client.AsyncSelect(FD_READ | FD_CLOSE);
    ASSERT_TRUE(PumpUntil([&] { return pair.client.CountOf("read") == 1; }));
}

TEST(MessagePump, ListenerAcceptsAndTheNewSocketInheritsItsMask)
{
    RecordingSocket listener;
    // Port 0 lets the system choose a free port, which GetSockName reads back. The mask names
    // read, write and close for the sake of the accepted socket, which takes it over.
    ASSERT_TRUE(listener.Create(0, SOCK_STREAM, FD_ACCEPT | FD_READ | FD_WRITE | FD_CLOSE, "127.0.0.1"));
    ASSERT_TRUE(listener.Listen());
    std::string address;
    unsigned port = 0;
    ASSERT_TRUE(listener.GetSockName(address, port));

    RecordingSocket session;
    listener.onAccept = [&](RecordingSocket& l) { EXPECT_TRUE(l.Accept(session)); };
    RecordingSocket client;
    ASSERT_TRUE(client.Create());
    (void)client.Connect("127.0.0.1", port);
    // Nothing here selects events for the session, so its write notification can only come from
    // the mask it got from the listener.
    ASSERT_TRUE(PumpUntil([&] { return session.CountOf("write") == 1 && client.CountOf("write") == 1; }));
    EXPECT_EQ(listener.CountOf("accept"), 1);

    const std::string hello = "hello";
    ASSERT_EQ(client.Send(hello.data(), 5), 5);
    ASSERT_TRUE(PumpUntil([&] { return session.CountOf("read") == 1; }));
    EXPECT_EQ(session.ReadAll(), "hello");
}

TEST(MessagePump, DatagramsFollowTheSameReadRule)
{
    RecordingSocket receiver;
    ASSERT_TRUE(receiver.Create(0, SOCK_DGRAM, FD_READ | FD_WRITE, "127.0.0.1"));
    std::string address;
    unsigned port = 0;
    ASSERT_TRUE(receiver.GetSockName(address, port));
    RecordingSocket sender;
    ASSERT_TRUE(sender.Create(0, SOCK_DGRAM, FD_READ | FD_WRITE));
    const int on = 1;
    EXPECT_TRUE(sender.SetSockOpt(SO_BROADCAST, &on, sizeof on));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(sender.SendTo("one", 3, to), 3);
    ASSERT_EQ(sender.SendTo("two", 3, to), 3);
    ASSERT_TRUE(PumpUntil([&] { return receiver.CountOf("read") == 1; }));
    ThisThreadPump().PauseAndPump(40);
    // Two datagrams are queued but nothing has been received yet, so the second one is not
    // announced.
    EXPECT_EQ(receiver.CountOf("read"), 1);

    char buf[16];
    sockaddr_in from{};
    ASSERT_EQ(receiver.ReceiveFrom(buf, sizeof buf, &from), 3);
    EXPECT_EQ(std::string(buf, 3), "one");
    // Receiving the first datagram arms the notification again, and the one still queued sets it
    // off without new traffic.
    ASSERT_TRUE(PumpUntil([&] { return receiver.CountOf("read") == 2; })) << "the second datagram";
}

TEST(MessagePump, AnEmptyDatagramIsAnnouncedAndTheNextOneToo)
{
    RecordingSocket receiver;
    ASSERT_TRUE(receiver.Create(0, SOCK_DGRAM, FD_READ, "127.0.0.1"));
    std::string address;
    unsigned port = 0;
    ASSERT_TRUE(receiver.GetSockName(address, port));
    RecordingSocket sender;
    ASSERT_TRUE(sender.Create(0, SOCK_DGRAM, FD_READ));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);

    // Nothing to count in it, yet only a receive takes it away.
    ASSERT_EQ(sender.SendTo("", 0, to), 0);
    ASSERT_TRUE(PumpUntil([&] { return receiver.CountOf("read") == 1; }));
    char buf[16];
    sockaddr_in from{};
    // For a datagram socket 0 means an empty message, not the end of a stream, and this receive
    // must arm the next notification like any other.
    EXPECT_EQ(receiver.ReceiveFrom(buf, sizeof buf, &from), 0);
    ASSERT_EQ(sender.SendTo("x", 1, to), 1);
    ASSERT_TRUE(PumpUntil([&] { return receiver.CountOf("read") == 2; }));
    EXPECT_EQ(receiver.ReceiveFrom(buf, sizeof buf, &from), 1);
}

TEST(MessagePump, ADatagramsPathIsReportedAndAnAnswerTakesIt)
{
    RecordingSocket responder;
    ASSERT_TRUE(responder.Create(0, SOCK_DGRAM, FD_READ)); // every address
    // The system attaches the arrival details only to datagrams received with this option on, so
    // it is set before the question is sent.
    ASSERT_TRUE(responder.EnablePacketInfo());
    std::string address;
    unsigned port = 0;
    ASSERT_TRUE(responder.GetSockName(address, port));
    RecordingSocket asker;
    ASSERT_TRUE(asker.Create(0, SOCK_DGRAM, FD_READ, "127.0.0.1"));
    unsigned askerPort = 0;
    ASSERT_TRUE(asker.GetSockName(address, askerPort));

    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    ASSERT_EQ(inet_pton(AF_INET, "127.0.0.2", &to.sin_addr), 1);
    ASSERT_EQ(asker.SendTo("?", 1, to), 1);
    ASSERT_TRUE(PumpUntil([&] { return responder.CountOf("read") == 1; }));
    char buf[16];
    sockcall::DatagramPath path;
    ASSERT_EQ(responder.ReceiveFromWithPath(buf, sizeof buf, path), 1);
    EXPECT_EQ(sockcall::DottedText(path.peer.sin_addr), "127.0.0.1");
    EXPECT_EQ(sockcall::DottedText(path.destination), "127.0.0.2");
    EXPECT_EQ(sockcall::DottedText(path.local), "127.0.0.2");
    // Interface numbers start at 1, so 0 would mean that none was reported.
    EXPECT_NE(path.interfaceIndex, 0);

    // The responder is bound to every address, so a plain send would let the system pick the
    // source, here 127.0.0.1. The path makes the answer leave from 127.0.0.2.
    ASSERT_EQ(responder.SendToVia("!", 1, path.peer, path), 1);
    ASSERT_TRUE(PumpUntil([&] { return asker.CountOf("read") == 1; }));
    sockaddr_in from{};
    ASSERT_EQ(asker.ReceiveFrom(buf, sizeof buf, &from), 1);
    EXPECT_EQ(sockcall::DottedText(from.sin_addr), "127.0.0.2") << "the answer leaves from where the question arrived";
}

TEST(MessagePump, NestedWaitInsideAHandlerKeepsOtherSocketsServed)
{
    ConnectedPair a;
    ConnectedPair b;
    bool nestedSawB = false;
    a.client.onReceive = [&](RecordingSocket& self) {
        self.ReadAll();
        // A whole conversation on b runs inside a's handler.
        LoopbackListener::SendAll(b.peer, "ping");
        // This wait runs while the pump is still inside a's notification, so dispatching has to be
        // re-entrant.
        nestedSawB = PumpUntil([&] { return b.client.CountOf("read") == 1; });
    };
    LoopbackListener::SendAll(a.peer, "go");
    // The outer condition is looked at again only after a's handler has returned, so nestedSawB is
    // set by then.
    ASSERT_TRUE(PumpUntil([&] { return a.client.CountOf("read") == 1; }));
    EXPECT_TRUE(nestedSawB);
    EXPECT_EQ(b.client.ReadAll(), "ping");
}

TEST(MessagePump, NoSecondNotificationOfAKindWhoseHandlerRuns)
{
    ConnectedPair pair;
    int depth = 0, maxDepth = 0;
    pair.client.onReceive = [&](RecordingSocket& self) {
        ++depth;
        // Two would mean that the handler was entered again from the pause inside its own first
        // run.
        maxDepth = std::max(maxDepth, depth);
        self.ReadAll(); // re-enables reading while the handler still runs
        // Only the first run sends more; otherwise each run would cause another.
        if (self.CountOf("read") == 1) {
            LoopbackListener::SendAll(pair.peer, "more");
            ThisThreadPump().PauseAndPump(60);
        }
        --depth;
    };
    LoopbackListener::SendAll(pair.peer, "one");
    ASSERT_TRUE(PumpUntil([&] { return pair.client.CountOf("read") == 2; }));
    EXPECT_EQ(maxDepth, 1) << "the second read waited for the first handler";
}

// Owns itself through self until its close handler gives that ownership away. The flag and the log
// belong to the test, because they are read after the object is gone.
class SelfDeletingSocket : public RecordingSocket {
public:
    SelfDeletingSocket(bool& destroyed, std::vector<std::string>& log) : m_destroyed(destroyed), m_log(log) {}
    ~SelfDeletingSocket() override
    {
        m_log.push_back("destroyed");
        m_destroyed = true;
    }
    // Keeps the object alive until OnClose moves it out; nothing else here ends it.
    std::unique_ptr<SelfDeletingSocket> self;

protected:
    void OnClose(int error) override
    {
        RecordingSocket::OnClose(error);
        // As a listener does with a finished session: delete inside the
        // session's own handler, then keep running (the nested wait of an
        // administrator's command, say).
        DeleteSocketWhenIdle(std::move(self));
        // The nested pumping is the dangerous moment: the socket is already handed over for
        // deletion, but its handler is still on the stack.
        ThisThreadPump().PauseAndPump(20);
        // Reads a member on purpose, which is valid only while the object still exists.
        m_log.push_back("handler still running, events " + std::to_string(events.size()));
    }

private:
    bool& m_destroyed;
    std::vector<std::string>& m_log;
};

TEST(MessagePump, SocketDeletedInItsOwnHandlerIsFreedAfterwards)
{
    LoopbackListener listener;
    bool destroyed = false;
    std::vector<std::string> log;
    auto owned = std::make_unique<SelfDeletingSocket>(destroyed, log);
    SelfDeletingSocket* s = owned.get();
    // From here on the test has just the plain pointer s, good until the close has been handled.
    s->self = std::move(owned);
    ASSERT_TRUE(s->Create());
    (void)s->Connect("127.0.0.1", listener.Port());
    const int peer = listener.Accept();
    ASSERT_TRUE(PumpUntil([&] { return s->CountOf("write") == 1; }));
    listener.CloseAccepted(peer);
    // The condition must use the flag and not s, which dangles once the socket is freed.
    ASSERT_TRUE(PumpUntil([&] { return destroyed; }));
    // The three events are connect, write and close; "destroyed" coming last shows that the
    // deletion waited for the handler to return.
    EXPECT_THAT(log, ElementsAre("handler still running, events 3", "destroyed"));
}

PostedMessage Message(std::uint32_t code, std::int64_t value)
{
    PostedMessage m;
    m.code = code;
    m.param1 = value;
    return m;
}

class PostTarget : public PumpTarget {
public:
    std::vector<std::int64_t> got;
    void OnPostedMessage(const PostedMessage& m) override { got.push_back(m.param1); }
};

TEST(MessagePump, PostedMessagesForADestroyedTargetAreDropped)
{
    MessagePump& pump = ThisThreadPump();
    std::vector<std::int64_t> successorGot;
    TargetId oldId;
    {
        PostTarget first;
        PumpRegistration reg(first);
        oldId = reg.Id();
        // The message is queued while its target is alive, but the registration ends with this
        // scope, before anything is pumped.
        pump.Post(oldId, Message(7, 1));
    }
    PostTarget successor; // may take the freed slot
    PumpRegistration reg(successor);
    pump.Post(reg.Id(), Message(7, 2));
    pump.PauseAndPump(20);
    // Only the value 2 arrives. Even in the same slot the successor has a different id, so the
    // message with value 1 finds no target.
    EXPECT_THAT(successor.got, ElementsAre(2));
    EXPECT_FALSE(pump.IsAlive(oldId));
}

TEST(MessagePump, PostsFromAnotherThreadWakeTheWait)
{
    MessagePump& pump = ThisThreadPump();
    PostTarget target;
    PumpRegistration reg(target);
    auto inbox = pump.Inbox();
    const auto start = NowMs();
    // The id is copied out here, so the other thread touches neither the registration nor the
    // pump, only the inbox.
    std::thread poster([inbox, id = reg.Id()] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        inbox->Post(id, Message(1, 42));
    });
    // The limit is 2000 ms and the test allows less than 1000, so returning in time shows that the
    // post ended the wait.
    pump.SleepAndPump(2000);
    poster.join();
    EXPECT_THAT(target.got, ElementsAre(42));
    EXPECT_LT(NowMs() - start, 1000);
}

TEST(MessagePump, SleepAndPumpReturnsWhenAnEventArrives)
{
    ConnectedPair pair;
    // Only the descriptor number is passed on; the pair itself stays with the pumping thread.
    std::thread replier([fd = pair.peer] {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        LoopbackListener::SendAll(fd, "x");
    });
    const auto start = NowMs();
    ThisThreadPump().SleepAndPump(5000);
    replier.join();
    EXPECT_EQ(pair.client.CountOf("read"), 1);
    EXPECT_LT(NowMs() - start, 1000);
}

TEST(MessagePump, OnePassDeliversWhatWasWaiting)
{
    MessagePump& pump = ThisThreadPump();
    PostTarget target;
    PumpRegistration reg(target);
    pump.Post(reg.Id(), Message(1, 1));
    pump.Post(reg.Id(), Message(1, 2));
    // The result is the number of deliveries. One pass hands over both messages in the order they
    // were posted, and the next finds none.
    EXPECT_EQ(pump.RunOnePass(0), 2u);
    EXPECT_EQ(pump.RunOnePass(0), 0u);
    EXPECT_THAT(target.got, ElementsAre(1, 2));
}

TEST(MessagePump, SimulatedClockLetsLongWaitsPassAtOnce)
{
    SimulatedClock clock;
    ScopedClock use(clock);
    const auto before = clock.NowMs();
    // Real time comes from the steady clock, since the simulated one jumps ahead with the pause.
    const auto realStart = std::chrono::steady_clock::now();
    ThisThreadPump().PauseAndPump(300000);
    EXPECT_GE(clock.NowMs() - before, 300000);
    // Waited for real, the pause would take five minutes.
    EXPECT_LT(std::chrono::steady_clock::now() - realStart, std::chrono::seconds(60));
}

// Polls like the daemon's back-end and counts its waits.
class CountingBackend final : public PumpBackend {
public:
    // The counter is a reference because the pump takes ownership of the back-end, and the test
    // still has to read the count.
    explicit CountingBackend(std::atomic<int>& waits) : m_waits(waits) {}
    void Wait(std::span<const PumpInterest> interests, int timeoutMs, std::vector<PumpReadiness>& ready) override
    {
        ++m_waits;
        m_poll.Wait(interests, timeoutMs, ready);
    }

private:
    std::atomic<int>& m_waits;
    PollBackend m_poll;
};

// A wait is one system call: after a wait that used up its time, neither
// the wait nor the pumping after it looks at the network again. A fixed
// pause that an event interrupts serves it and waits out the rest.
TEST(MessagePump, AQuietWaitIsOneWaitAndAPauseServesEventsForItsWholeLength)
{
    std::atomic<int> waits{0};
    // A pump of its own has no sockets left from other tests that could end a wait early and spoil
    // the count.
    MessagePump pump(std::make_unique<CountingBackend>(waits));
    EXPECT_TRUE(pump.SleepAndPump(20));
    EXPECT_EQ(waits.load(), 1);
    waits = 0;
    EXPECT_TRUE(pump.PauseAndPump(20));
    EXPECT_EQ(waits.load(), 1);

    PostTarget target;
    const TargetId id = pump.Register(target);
    waits = 0;
    const auto start = NowMs();
    std::thread poster([inbox = pump.Inbox(), id] { inbox->Post(id, Message(1, 7)); });
    EXPECT_TRUE(pump.PauseAndPump(100));
    poster.join();
    EXPECT_THAT(target.got, ElementsAre(7));
    // The message arrives early in the pause, yet the call lasts the full 100 ms, unlike
    // SleepAndPump, which returns at the first event.
    EXPECT_GE(NowMs() - start, 100);
    EXPECT_LE(waits.load(), 3); // the wait, at most a look for the message, the rest
    // The target is destroyed before the pump, being declared after it, so it is taken out while
    // both exist.
    pump.Unregister(id);
}

TEST(MessagePump, QuitIsReported)
{
    MessagePump& pump = ThisThreadPump();
    pump.RequestQuit();
    EXPECT_FALSE(pump.PumpMessages());
    // The request stays in force until it is cleared, and later tests on this thread use the same
    // pump.
    pump.ClearQuit();
    EXPECT_TRUE(pump.PumpMessages());
}

TEST(WinsockErrors, ErrnoMapsToWinsockNumbers)
{
    // Two errno values share 10035, which is why a connect in progress shows up as WSAEWOULDBLOCK
    // in the tests above. Zero, meaning no error, stays zero.
    const std::pair<int, int> table[] = {
        {EWOULDBLOCK, 10035}, {EINPROGRESS, 10035}, {EINVAL, 10022}, {EALREADY, 10037},
        {ENOTSOCK, 10038}, {ECONNABORTED, 10053}, {ECONNRESET, 10054}, {ENOTCONN, 10057},
        {EPIPE, 10058}, {ETIMEDOUT, 10060}, {ECONNREFUSED, 10061}, {EHOSTUNREACH, 10065}, {0, 0}};
    for (auto [err, wsa] : table)
        EXPECT_EQ(WinsockErrorFromErrno(err), wsa) << err;
}

TEST(SocketCalls, BindTakesOnlyDottedAddresses)
{
    RecordingSocket s;
    EXPECT_FALSE(s.Create(0, SOCK_STREAM, FD_ALL_EVENTS, "localhost"));
    EXPECT_EQ(GetLastSocketError(), WSAEINVAL);
    // A failed Create leaves the object without a descriptor, so the same socket can be tried
    // again below.
    EXPECT_EQ(s.m_hSocket, AsyncSocket::kInvalidSocket);
    EXPECT_FALSE(s.Create(0, SOCK_STREAM, FD_ALL_EVENTS, "192.0.2.55")); // not ours
    EXPECT_EQ(GetLastSocketError(), WSAEADDRNOTAVAIL);
    EXPECT_TRUE(s.Create(0, SOCK_STREAM, FD_ALL_EVENTS, "127.0.0.1"));
    // The socket is open now, and a second Create is refused instead of replacing its descriptor.
    EXPECT_FALSE(s.Create());
    EXPECT_EQ(GetLastSocketError(), WSAEALREADY);
}

} // namespace
} // namespace kavrin::test
