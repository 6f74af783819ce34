// The live log's writing thread under a burst it cannot take: what waits
// for it is bounded, the readers that would miss bytes are dropped as
// behind, and a reader attached afterwards gets the lines cleanly.
#include "service/log/LogFanOutThread.h"
#include "tests/net/NetTestSupport.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <vector>

namespace {

using kavrin::LogFanOutThread;
using kavrin::UniqueFd;

// Both ends of a stream socket pair: the thread writes to one, the test
// reads the other.
struct Pair {
    Pair()
    {
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds), 0);
        writer = UniqueFd(fds[0]);
        reader = UniqueFd(fds[1]);
    }
    std::string Read()
    {
        char buffer[65536];
        for (ssize_t n; (n = ::recv(reader.Get(), buffer, sizeof buffer, MSG_DONTWAIT)) > 0;)
            received.append(buffer, static_cast<std::size_t>(n));
        return received;
    }
    UniqueFd writer;
    UniqueFd reader;
    std::string received;
};

TEST(LogFanOutThread, AHandOverBeyondItsBoundDropsTheReadersAsBehind)
{
    std::mutex lock;
    std::vector<std::pair<LogFanOutThread::ReaderId, bool>> dropped;
    LogFanOutThread thread([&](LogFanOutThread::ReaderId id, bool behind) {
        const std::lock_guard guard(lock);
        dropped.emplace_back(id, behind);
    });
    thread.Start();
    Pair first;
    const auto id = thread.Attach(std::move(first.writer), "hello\n");
    ASSERT_TRUE(kavrin::test::PumpUntil([&] { return first.Read() == "hello\n"; }));

    thread.Publish(std::string(LogFanOutThread::kMaxHandOverBytes + 1, 'x'));
    ASSERT_TRUE(kavrin::test::PumpUntil([&] {
        const std::lock_guard guard(lock);
        return !dropped.empty();
    }));
    {
        const std::lock_guard guard(lock);
        EXPECT_EQ(dropped, (std::vector<std::pair<LogFanOutThread::ReaderId, bool>>{{id, true}}));
    }
    EXPECT_EQ(thread.ReaderCount(), 0u);
    EXPECT_FALSE(thread.Send(id, "a reply\n"));

    Pair second;
    (void)thread.Attach(std::move(second.writer), "again\n");
    thread.Publish("line 1\n");
    EXPECT_TRUE(kavrin::test::PumpUntil([&] { return second.Read() == "again\nline 1\n"; })) << second.received;
    EXPECT_EQ(first.Read().find('x'), std::string::npos) << "the dropped reader got none of the burst";
}

} // namespace
