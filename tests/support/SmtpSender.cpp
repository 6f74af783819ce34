/*
 * Sends and receives without blocking, because the server shares the thread and moves only while
 * the pump runs. Collect() moves received bytes into m_buffer, from which ReadLine() cuts single
 * lines and DrainFor() takes everything; bytes not yet taken stay for the next call.
 */
#include "tests/support/SmtpSender.h"

#include "platform/pump/Clock.h"
#include "platform/pump/MessagePump.h"
#include "tests/support/TcpClient.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

namespace kavrin::test {

SmtpSender::SmtpSender(unsigned port) : m_fd(ConnectTcp(port))
{
    // A failed connection is recorded as a test failure but does not throw, so the test goes on.
    EXPECT_TRUE(m_fd.IsOpen()) << "no connection to port " << port;
}

SmtpSender::~SmtpSender() = default;

bool SmtpSender::Send(std::string_view bytes)
{
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a
        // SIGPIPE that would end the test process.
        const ssize_t n = ::send(m_fd.Get(), bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The server reads only when its pump runs.
            (void)ThisThreadPump().SleepAndPump(10);
            continue;
        }
        if (n <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool SmtpSender::Collect()
{
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::recv(m_fd.Get(), chunk, sizeof chunk, MSG_DONTWAIT);
        if (n > 0) {
            m_buffer.append(chunk, static_cast<std::size_t>(n));
            continue;
        }
        // Zero is the server's orderly close; an error other than "nothing there yet", such as a
        // reset, counts as closed too.
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
            m_closedByServer = true;
        return !m_closedByServer;
    }
}

std::string SmtpSender::ReadLine(int timeoutMs)
{
    const auto deadline = NowMs() + timeoutMs;
    for (;;) {
        const bool open = Collect();
        // The buffer is searched before the closed state is looked at, so replies sent just before
        // a close are still returned, one per call. An incomplete line stays in the buffer.
        const auto end = m_buffer.find("\r\n");
        if (end != std::string::npos) {
            std::string line = m_buffer.substr(0, end + 2);
            m_buffer.erase(0, end + 2);
            return line;
        }
        if (!open || NowMs() > deadline)
            return "";
        (void)ThisThreadPump().SleepAndPump(10);
    }
}

std::string SmtpSender::Command(std::string_view line)
{
    (void)Send(std::string(line) + "\r\n");
    return ReadLine();
}

std::string SmtpSender::DrainFor(int ms)
{
    const auto deadline = NowMs() + ms;
    // Runs the full time even when bytes arrive early, so a late, unexpected reply is caught as
    // well.
    while (NowMs() < deadline) {
        (void)Collect();
        (void)ThisThreadPump().SleepAndPump(10);
    }
    (void)Collect();
    std::string all;
    all.swap(m_buffer);
    return all;
}

bool SmtpSender::WaitForClose(int timeoutMs)
{
    const auto deadline = NowMs() + timeoutMs;
    // What arrives meanwhile is kept, so ReadLine() can still fetch a last reply afterwards.
    while (Collect()) {
        if (NowMs() > deadline)
            return false;
        (void)ThisThreadPump().SleepAndPump(10);
    }
    return true;
}

void SmtpSender::Close() { m_fd.Reset(); }

void SmtpSender::Reset()
{
    // Lingering switched on with zero seconds makes the close drop unsent data and send a reset;
    // it has to be set before Close().
    const linger hard{1, 0};
    (void)::setsockopt(m_fd.Get(), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    Close();
}

} // namespace kavrin::test
