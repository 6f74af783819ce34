// The epoll back-end keeps its registrations between waits: what must not
// go wrong with that — a ready socket whose notification is not re-armed
// must not end every wait, a descriptor number taken over by a new socket
// must hear only that socket, and interests that come and go must not lose
// events. Real loopback connections on the test's own thread.
#include "platform/pump/EpollBackend.h"
#include "platform/pump/MessagePump.h"
#include "tests/platform/pump/PumpTestPeer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace kavrin::test {
namespace {

// Sends until the socket's buffer and the peer's window are full.
void FillUntilBlocked(RecordingSocket& socket)
{
    int small = 4096;
    socket.SetSockOpt(SO_SNDBUF, &small, sizeof small);
    const std::string block(1 << 20, 'x');
    while (socket.Send(block.data(), static_cast<int>(block.size())) >= 0) {
    }
    EXPECT_EQ(socket.GetLastError(), WSAEWOULDBLOCK);
}

void DrainWithoutWaiting(int fd)
{
    char buffer[65536];
    while (::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
    }
}

// This thread's pump on a fresh epoll back-end whose system waits the test
// can count.
class EpollPump : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto backend = std::make_unique<EpollBackend>();
        m_backend = backend.get();
        ThisThreadPump().SetBackend(std::move(backend));
    }
    [[nodiscard]] std::uint64_t SystemWaits() const { return m_backend->SystemWaits(); }

private:
    EpollBackend* m_backend = nullptr;
};

class PostCounter final : public PumpTarget {
public:
    int posted = 0;
    void OnPostedMessage(const PostedMessage&) override { ++posted; }
};

// A socket the kernel keeps reporting as ready while its notification is
// not re-armed: level-triggered, its registration would end every wait.
// After it has woken one wait, a pause that serves another thread's message
// makes only a handful of system waits, and the socket is heard again once
// its owner re-arms it.
TEST_F(EpollPump, AReadySocketWhoseNotificationIsNotReArmedDoesNotEndEveryWait)
{
    struct Case {
        const char* name;
        std::function<void(ConnectedPair&)> leaveReady; // ends after the notification
        std::function<void(ConnectedPair&)> rearm;      // and checks the next one; null: none comes
    };
    const Case cases[] = {
        {"bytes not yet received",
         [](ConnectedPair& p) {
             LoopbackListener::SendAll(p.peer, "first");
             ASSERT_TRUE(PumpUntil([&] { return p.client.CountOf("read") == 1; }));
         },
         [](ConnectedPair& p) {
             EXPECT_EQ(p.client.ReadAll(), "first");
             LoopbackListener::SendAll(p.peer, "second");
             ASSERT_TRUE(PumpUntil([&] { return p.client.CountOf("read") == 2; }));
             EXPECT_EQ(p.client.ReadAll(), "second");
         }},
        {"room to send after the write notification",
         [](ConnectedPair& p) {
             FillUntilBlocked(p.client);
             ASSERT_TRUE(PumpUntil([&] {
                 DrainWithoutWaiting(p.peer);
                 return p.client.CountOf("write") == 1;
             }));
             DrainWithoutWaiting(p.peer);
         },
         [](ConnectedPair& p) {
             FillUntilBlocked(p.client);
             ASSERT_TRUE(PumpUntil([&] {
                 DrainWithoutWaiting(p.peer);
                 return p.client.CountOf("write") == 2;
             }));
         }},
        {"the peer's end after the close notification",
         [](ConnectedPair& p) {
             p.listener.CloseAccepted(p.peer);
             ASSERT_TRUE(PumpUntil([&] { return p.client.CountOf("close") == 1; }));
         },
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConnectedPair pair;
        c.leaveReady(pair);
        ASSERT_FALSE(HasFatalFailure());
        const std::size_t notified = pair.client.events.size();

        MessagePump& pump = ThisThreadPump();
        PostCounter target;
        const TargetId id = pump.Register(target);
        const std::uint64_t before = SystemWaits();
        std::thread poster([inbox = pump.Inbox(), id] { inbox->Post(id, PostedMessage{}); });
        pump.PauseAndPump(100);
        poster.join();
        pump.Unregister(id);
        EXPECT_EQ(target.posted, 1);
        EXPECT_LE(SystemWaits() - before, 6u);
        EXPECT_EQ(pair.client.events.size(), notified) << "no notification before it is re-armed";

        if (c.rearm)
            c.rearm(pair);
    }
}

// Polls, and records the tags the pump names its sockets' interests with
// and the descriptors it forgets.
class TagRecorder final : public PumpBackend {
public:
    std::vector<std::pair<int, std::uint64_t>> tags; // descriptor, tag
    std::vector<int> forgotten;
    bool forgottenWhileOpen = true;

    void Wait(std::span<const PumpInterest> interests, int timeoutMs, std::vector<PumpReadiness>& ready) override
    {
        for (const PumpInterest& interest : interests)
            tags.emplace_back(interest.fd, interest.tag);
        m_poll.Wait(interests, timeoutMs, ready);
    }
    void Forget(int fd) override
    {
        forgotten.push_back(fd);
        forgottenWhileOpen = forgottenWhileOpen && ::fcntl(fd, F_GETFD) != -1;
    }

private:
    PollBackend m_poll;
};

// A back-end that keeps registrations tells a new socket on a reused
// descriptor number by its tag, and drops a registration when told the
// socket is no longer watched. So a socket closed and the next one made in
// its place (the same slot of the pump, most likely the same number) must
// come with a tag of its own, and the close must be announced while the
// descriptor is still open.
TEST(PumpRegistrations, EachSocketComesWithATagOfItsOwnAndIsForgottenBeforeItsClose)
{
    auto owned = std::make_unique<TagRecorder>();
    TagRecorder& recorder = *owned;
    ThisThreadPump().SetBackend(std::move(owned));
    std::vector<std::uint64_t> tagsOf[2];
    int numberOf[2] = {-1, -1};
    for (int round = 0; round < 2; ++round) {
        {
            ConnectedPair pair;
            numberOf[round] = pair.client.m_hSocket;
            recorder.tags.clear();
            LoopbackListener::SendAll(pair.peer, "hello");
            ASSERT_TRUE(PumpUntil([&] { return pair.client.CountOf("read") == 1; }));
            for (const auto& [fd, tag] : recorder.tags)
                if (fd == numberOf[round])
                    tagsOf[round].push_back(tag);
        }
        EXPECT_NE(std::find(recorder.forgotten.begin(), recorder.forgotten.end(), numberOf[round]),
                  recorder.forgotten.end());
    }
    EXPECT_TRUE(recorder.forgottenWhileOpen);
    ASSERT_FALSE(tagsOf[0].empty());
    ASSERT_FALSE(tagsOf[1].empty());
    for (const std::uint64_t tag : tagsOf[1])
        EXPECT_EQ(std::count(tagsOf[0].begin(), tagsOf[0].end(), tag), 0) << "a tag came back";
    ThisThreadPump().SetBackend(std::make_unique<EpollBackend>());
}

// A socket closed through the pump and a new one given its number: the new
// socket hears its own peer, and nothing of the old socket's, even when the
// old socket's file lives on elsewhere (a child process holding a copy).
TEST_F(EpollPump, ADescriptorNumberTakenOverByANewSocketHearsOnlyThatSocket)
{
    for (const bool oldFileLivesOn : {false, true}) {
        SCOPED_TRACE(oldFileLivesOn ? "old file held elsewhere" : "old file closed");
        ConnectedPair old;
        ConnectedPair next;
        const int number = old.client.m_hSocket;
        LoopbackListener::SendAll(old.peer, "old");
        ASSERT_TRUE(PumpUntil([&] { return old.client.CountOf("read") == 1; }));
        EXPECT_EQ(old.client.ReadAll(), "old"); // armed again: registered for reads

        const int copy = oldFileLivesOn ? ::fcntl(number, F_DUPFD_CLOEXEC, 0) : -1;
        old.client.Close();
        const int moved = next.client.Detach();
        ASSERT_EQ(::dup3(moved, number, O_CLOEXEC), number);
        ::close(moved);
        RecordingSocket taker;
        ASSERT_TRUE(taker.Attach(number));
        ASSERT_EQ(::fcntl(number, F_SETFL, ::fcntl(number, F_GETFL) | O_NONBLOCK), 0);

        LoopbackListener::SendAll(old.peer, "stale");
        ThisThreadPump().PauseAndPump(60);
        EXPECT_EQ(taker.CountOf("read"), 0) << "the old socket's bytes woke the new one";

        LoopbackListener::SendAll(next.peer, "fresh");
        ASSERT_TRUE(PumpUntil([&] { return taker.CountOf("read") == 1; }));
        EXPECT_EQ(taker.ReadAll(), "fresh");
        if (copy >= 0)
            ::close(copy);
    }
}

// More sockets than one wait's first batch, on descriptor numbers beyond
// the table's first size: every one is heard in each round, and closing
// half of them leaves the other half heard and the closed ones silent.
TEST_F(EpollPump, ManySocketsAreEachHeardAndClosingHalfSilencesOnlyThose)
{
    constexpr int kSockets = 100;
    std::vector<std::unique_ptr<ConnectedPair>> pairs;
    for (int i = 0; i < kSockets; ++i)
        pairs.push_back(std::make_unique<ConnectedPair>());
    auto readsOf = [&](int parity, int count) {
        for (int i = parity; i < kSockets; i += 2)
            if (pairs[static_cast<std::size_t>(i)]->client.CountOf("read") != count)
                return false;
        return true;
    };

    for (auto& pair : pairs)
        LoopbackListener::SendAll(pair->peer, "one");
    ASSERT_TRUE(PumpUntil([&] { return readsOf(0, 1) && readsOf(1, 1); }));
    for (auto& pair : pairs)
        EXPECT_EQ(pair->client.ReadAll(), "one");

    for (int i = 0; i < kSockets; i += 2)
        pairs[static_cast<std::size_t>(i)]->client.Close();
    for (auto& pair : pairs)
        LoopbackListener::SendAll(pair->peer, "two");
    ASSERT_TRUE(PumpUntil([&] { return readsOf(1, 2); }));
    for (int i = 1; i < kSockets; i += 2)
        EXPECT_EQ(pairs[static_cast<std::size_t>(i)]->client.ReadAll(), "two");
    ThisThreadPump().PauseAndPump(30);
    EXPECT_TRUE(readsOf(0, 1)) << "a closed socket was notified";
}

// The back-end alone, as a pump that missed a close would drive it: the
// descriptor is closed without being forgotten and its number comes back
// as another socket under a new tag. The kernel dropped the registration
// with the old socket, so the back-end's record of it is stale; the new
// socket must still be heard, and the stale record is no failure. A number
// that names nothing at all is reported once and must neither end the wait
// nor be polled into a spin.
TEST(EpollBackendAlone, AStaleOrClosedDescriptorNeitherHidesReadinessNorEndsTheWait)
{
    EpollBackend backend;
    std::vector<PumpReadiness> ready;
    ::testing::internal::CaptureStderr(); // opens descriptors of its own: before the sockets
    int first[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, first), 0);
    const int number = first[0];
    ASSERT_EQ(::write(first[1], "a", 1), 1);
    const PumpInterest before[] = {{number, POLLIN, 1}};
    backend.Wait(before, 1000, ready);
    ASSERT_EQ(ready.size(), 1u);
    EXPECT_EQ(ready[0].tag, 1u);
    ::close(first[0]);
    ::close(first[1]);

    int second[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, second), 0);
    if (second[0] != number) {
        ASSERT_EQ(::dup3(second[0], number, O_CLOEXEC), number);
        ::close(second[0]);
    }
    ASSERT_EQ(::write(second[1], "b", 1), 1);
    const PumpInterest after[] = {{number, POLLIN, 2}};
    ready.clear();
    backend.Wait(after, 1000, ready);
    ASSERT_EQ(ready.size(), 1u) << "the new socket's bytes were not reported";
    EXPECT_EQ(ready[0].tag, 2u);
    ::close(number);
    ::close(second[1]);

    // `number` is closed now and names nothing.
    const PumpInterest closed[] = {{number, POLLIN, 3}};
    const std::uint64_t waitsBefore = backend.SystemWaits();
    for (int pass = 0; pass < 2; ++pass) {
        ready.clear();
        backend.Wait(closed, 20, ready);
        EXPECT_TRUE(ready.empty());
    }
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_LE(backend.SystemWaits() - waitsBefore, 2u);
    EXPECT_NE(log.find("descriptor " + std::to_string(number)), std::string::npos) << log;
    // Only the closed number is a failure, and it is reported once, not on
    // every pass; the stale record of the reused number was none.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
}

} // namespace
} // namespace kavrin::test
