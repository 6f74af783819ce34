/*
 * Plays a prepared dialogue against clients that connect over TCP. A Script is a list of steps;
 * Run accepts connections on one thread and gives each its own thread, where Converse runs the
 * steps on a Session until one returns false. Waits on a socket go through WaitFor, which also
 * watches an eventfd, so Stop can end them at once. Received bytes and failures are gathered under
 * m_lock, the conversation threads and their end under m_conversationLock. A step reports a
 * mismatch through Fail, and the test reads it from Failures.
 */
#include "tests/support/ScriptedLineServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kavrin::test {

namespace {

using SteadyTime = std::chrono::steady_clock;

// Never negative, because poll takes a negative timeout as "wait for ever". Less than a whole
// millisecond counts as 0.
int MsLeft(SteadyTime::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyTime::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

std::string StripLineEnd(std::string line)
{
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    return line;
}

} // namespace

// ---- Script ------------------------------------------------------------------

ScriptedLineServer::Script& ScriptedLineServer::Script::ExpectLine(std::string line)
{
    // The timeout is copied when the step is added, so ReadTimeout changes only the steps added
    // after it. A wrong line is recorded and the script goes on; only a missing line ends it. Line
    // ends are stripped before the comparison, so `line` is given without one.
    m_steps.push_back([line = std::move(line), t = m_readTimeoutMs](Session& s) {
        auto got = s.ReadLine(t);
        if (!got) {
            s.Fail("expected \"" + line + "\", got nothing");
            return false;
        }
        if (StripLineEnd(*got) != line)
            s.Fail("expected \"" + line + "\", got \"" + StripLineEnd(*got) + "\"");
        return true;
    });
    return *this;
}

ScriptedLineServer::Script& ScriptedLineServer::Script::ExpectPrefix(std::string prefix)
{
    m_steps.push_back([prefix = std::move(prefix), t = m_readTimeoutMs](Session& s) {
        auto got = s.ReadLine(t);
        if (!got) {
            s.Fail("expected a line beginning \"" + prefix + "\", got nothing");
            return false;
        }
        // A line shorter than the prefix does not match either. As in ExpectLine, a mismatch is
        // recorded and the script continues.
        if (got->compare(0, prefix.size(), prefix) != 0)
            s.Fail("expected a line beginning \"" + prefix + "\", got \"" + StripLineEnd(*got) + "\"");
        return true;
    });
    return *this;
}

ScriptedLineServer::Script& ScriptedLineServer::Script::ReadLine()
{
    m_steps.push_back([t = m_readTimeoutMs](Session& s) {
        if (!s.ReadLine(t)) {
            s.Fail("expected a line, got nothing");
            return false;
        }
        return true;
    });
    return *this;
}

ScriptedLineServer::Script& ScriptedLineServer::Script::ReadUntil(std::string terminator)
{
    m_steps.push_back([terminator = std::move(terminator), t = m_readTimeoutMs](Session& s) {
        if (!s.ReadUntil(terminator, t)) {
            s.Fail("the data did not end with the expected terminator");
            return false;
        }
        return true;
    });
    return *this;
}

ScriptedLineServer::Script& ScriptedLineServer::Script::Send(std::string text)
{
    m_steps.push_back([text = std::move(text)](Session& s) { return s.Send(text); });
    return *this;
}

// Sends `text` in pieces of `chunk` bytes with a pause after each, the last included: "HELLO" with
// chunk 2 goes out as "HE", "LL", "O".
ScriptedLineServer::Script& ScriptedLineServer::Script::SendPartial(std::string text, std::size_t chunk,
                                                                   int pauseMs)
{
    // With a step of 0 the loop below would never advance.
    if (chunk == 0)
        chunk = 1;
    m_steps.push_back([text = std::move(text), chunk, pauseMs](Session& s) {
        for (std::size_t at = 0; at < text.size(); at += chunk) {
            if (!s.Send(std::string_view(text).substr(at, chunk)))
                return false;
            if (!s.Stall(pauseMs))
                return false;
        }
        return true;
    });
    return *this;
}

ScriptedLineServer::Script& ScriptedLineServer::Script::Stall(int ms)
{
    m_steps.push_back([ms](Session& s) { return s.Stall(ms); });
    return *this;
}

ScriptedLineServer::Script& ScriptedLineServer::Script::ShutdownWrite()
{
    m_steps.push_back([](Session& s) {
        s.ShutdownWrite();
        return true;
    });
    return *this;
}

// The step returns false, so steps added after it do not run.
ScriptedLineServer::Script& ScriptedLineServer::Script::Close()
{
    m_steps.push_back([](Session& s) {
        s.Close();
        return false;
    });
    return *this;
}

ScriptedLineServer::Script& ScriptedLineServer::Script::Reset()
{
    m_steps.push_back([](Session& s) {
        s.Reset();
        return false;
    });
    return *this;
}

// Ends the script whether or not the client closed; a client that stays is recorded as a failure.
ScriptedLineServer::Script& ScriptedLineServer::Script::WaitForPeerClose(int timeoutMs)
{
    m_steps.push_back([timeoutMs](Session& s) {
        if (!s.WaitForPeerClose(timeoutMs))
            s.Fail("the client did not close the connection");
        return false;
    });
    return *this;
}

// Ends only when a send fails, because the client is gone or takes nothing for a minute, or when
// the server stops. The text is repeated to at least 64 KB to spare system calls: 10 bytes become
// a block of 65540. It must not be empty, as the block grows by it.
ScriptedLineServer::Script& ScriptedLineServer::Script::SendEndlessly(std::string text)
{
    m_steps.push_back([text = std::move(text)](Session& s) {
        std::string block;
        while (block.size() < (64u << 10))
            block += text;
        while (s.Send(block)) {
        }
        return false;
    });
    return *this;
}

// Repeats until a send fails or Stop interrupts the pause, so it is the last step that runs.
ScriptedLineServer::Script& ScriptedLineServer::Script::SendEvery(std::string text, int everyMs)
{
    m_steps.push_back([text = std::move(text), everyMs](Session& s) {
        while (s.Send(text) && s.Stall(everyMs)) {
        }
        return false;
    });
    return *this;
}

ScriptedLineServer::Script& ScriptedLineServer::Script::Then(Step step)
{
    m_steps.push_back(std::move(step));
    return *this;
}

ScriptedLineServer::Script& ScriptedLineServer::Script::ReadTimeout(int ms)
{
    m_readTimeoutMs = ms;
    return *this;
}

// ---- Session -----------------------------------------------------------------

bool ScriptedLineServer::Session::Fill(int timeoutMs)
{
    // False covers a timeout, a stop and a closed connection; m_peerClosed tells the last from the
    // others. Once it is set, no further read is tried.
    if (m_fd < 0 || m_peerClosed)
        return false;
    const int r = m_server.WaitFor(m_fd, POLLIN, timeoutMs);
    if (r <= 0)
        return false;
    char chunk[65536];
    const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
    // A receive error, such as a reset by the client, counts as closed just like an orderly end.
    if (n <= 0) {
        m_peerClosed = true;
        return false;
    }
    m_buffer.append(chunk, static_cast<std::size_t>(n));
    // Recorded on arrival, so Received also shows bytes that no step has read.
    m_server.Record(m_index, std::string_view(chunk, static_cast<std::size_t>(n)));
    return true;
}

bool ScriptedLineServer::Session::Send(std::string_view bytes)
{
    while (!bytes.empty()) {
        if (m_fd < 0)
            return false;
        // MSG_DONTWAIT leaves the waiting to WaitFor, which Stop can interrupt; a blocking send
        // could hang on a client that does not read. MSG_NOSIGNAL turns a closed connection into
        // an error instead of a SIGPIPE that would kill the test process.
        const ssize_t n = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The minute applies to each wait for room, not to the whole text, so a slow client
            // that keeps reading is served to the end.
            if (m_server.WaitFor(m_fd, POLLOUT, 60000) <= 0)
                return false;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return false;
    }
    return true;
}

// Makes index 0 the first unread byte. ReadUntil and ReadBytes call it first because they count
// from the start of the buffer.
void ScriptedLineServer::Session::DropConsumed()
{
    m_buffer.erase(0, m_consumed);
    m_consumed = 0;
}

// The returned line keeps its line end. When the client closes after an unfinished line, that rest
// is returned without one; on a timeout it stays in the buffer for the next read.
std::optional<std::string> ScriptedLineServer::Session::ReadLine(int timeoutMs)
{
    const auto deadline = SteadyTime::now() + std::chrono::milliseconds(timeoutMs);
    // Each byte is looked at once: a line of megabytes arrives in many
    // pieces, and only the new piece can hold its end.
    std::size_t from = m_consumed;
    for (;;) {
        const auto lf = m_buffer.find('\n', from);
        if (lf != std::string::npos) {
            std::string line = m_buffer.substr(m_consumed, lf + 1 - m_consumed);
            // Lines are taken from the front without moving the rest each
            // time: a client that sends many commands ahead costs no copies.
            m_consumed = lf + 1;
            // The consumed front is erased when nothing follows it or when it reaches 64 KB, which
            // bounds the memory it holds.
            if (m_consumed == m_buffer.size() || m_consumed >= (64u << 10))
                DropConsumed();
            return line;
        }
        // The position is taken relative to the buffer after the drop: with 10 bytes of which 4
        // are consumed, 6 remain and the search goes on at 6, the first byte to arrive.
        from = m_buffer.size() - m_consumed;
        DropConsumed();
        // The deadline covers the whole line, so a client that sends single bytes slowly cannot
        // extend it.
        if (!Fill(MsLeft(deadline))) {
            if (m_peerClosed && !m_buffer.empty()) {
                std::string rest;
                rest.swap(m_buffer);
                return rest;
            }
            return std::nullopt;
        }
    }
}

// Returns the data with the terminator; bytes after it stay for the next read. If the terminator
// does not come, even because the client closed, the result is empty and the bytes stay buffered.
std::optional<std::string> ScriptedLineServer::Session::ReadUntil(std::string_view terminator, int timeoutMs)
{
    DropConsumed();
    const auto deadline = SteadyTime::now() + std::chrono::milliseconds(timeoutMs);
    // Searched from where the last search could not have found a match:
    // its last bytes may be the start of a terminator the next piece ends.
    std::size_t from = 0;
    for (;;) {
        const auto at = m_buffer.find(terminator, from);
        if (at != std::string::npos) {
            std::string data = m_buffer.substr(0, at + terminator.size());
            m_buffer.erase(0, at + terminator.size());
            return data;
        }
        // With a terminator of 5 bytes and 100 bytes buffered, the search resumes at 96, so the
        // last 4 bytes are looked at again together with the new ones.
        if (m_buffer.size() >= terminator.size())
            from = m_buffer.size() - terminator.size() + 1;
        if (!Fill(MsLeft(deadline)))
            return std::nullopt;
    }
}

std::optional<std::string> ScriptedLineServer::Session::ReadBytes(std::size_t n, int timeoutMs)
{
    DropConsumed();
    const auto deadline = SteadyTime::now() + std::chrono::milliseconds(timeoutMs);
    while (m_buffer.size() < n)
        if (!Fill(MsLeft(deadline)))
            return std::nullopt;
    std::string data = m_buffer.substr(0, n);
    m_buffer.erase(0, n);
    return data;
}

// True only when the full time has passed; a stop makes WaitFor return -1 and thereby ends the
// script.
bool ScriptedLineServer::Session::Stall(int ms)
{
    return m_server.WaitFor(-1, 0, ms) == 0;
}

// Data that arrives meanwhile is read and recorded, as the end of the connection shows only after
// the bytes before it.
bool ScriptedLineServer::Session::WaitForPeerClose(int timeoutMs)
{
    const auto deadline = SteadyTime::now() + std::chrono::milliseconds(timeoutMs);
    while (!m_peerClosed) {
        if (m_fd < 0 || m_server.m_stopping.load() || MsLeft(deadline) == 0)
            return false;
        (void)Fill(MsLeft(deadline));
    }
    return true;
}

void ScriptedLineServer::Session::ShutdownWrite()
{
    if (m_fd >= 0)
        ::shutdown(m_fd, SHUT_WR);
}

void ScriptedLineServer::Session::Close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    // Marks the session closed, so a later call of Close cannot hit a descriptor number the system
    // has given out again.
    m_fd = -1;
}

void ScriptedLineServer::Session::Reset()
{
    if (m_fd < 0)
        return;
    // Lingering with a time of 0 makes close discard unsent data and send a reset instead of the
    // normal end of connection.
    const linger hard{1, 0};
    ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    Close();
}

void ScriptedLineServer::Session::Fail(std::string why)
{
    std::lock_guard guard(m_server.m_lock);
    m_server.m_failures.push_back("connection " + std::to_string(m_index) + ": " + std::move(why));
}

// ---- Server --------------------------------------------------------------------

ScriptedLineServer::ScriptedLineServer(Script script) : ScriptedLineServer(std::move(script), Options{}) {}

ScriptedLineServer::ScriptedLineServer(Script script, Options options)
    : ScriptedLineServer(std::vector<Script>{std::move(script)}, options)
{
}

ScriptedLineServer::ScriptedLineServer(std::vector<Script> scripts, Options options)
    : m_scripts(std::move(scripts)), m_options(options)
{
    // Converse takes the last script when there are too few, so there has to be at least one; an
    // empty script plays no steps.
    if (m_scripts.empty())
        m_scripts.emplace_back();
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_listenFd < 0 || m_wakeFd < 0)
        throw std::runtime_error("ScriptedLineServer: no socket");
    const int on = 1;
    ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<std::uint16_t>(m_options.port));
    if (::inet_pton(AF_INET, m_options.address.c_str(), &sa.sin_addr) != 1)
        throw std::runtime_error("ScriptedLineServer: not an address: " + m_options.address);
    if (::bind(m_listenFd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(m_listenFd, 16) != 0)
        throw std::runtime_error(std::string("ScriptedLineServer: cannot listen: ") + std::strerror(errno));
    // With port 0 the system picks a free port, and only the bound socket can tell which one.
    socklen_t len = sizeof sa;
    ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&sa), &len);
    m_port = ntohs(sa.sin_port);
    // Started last, because Run uses the descriptors and options at once.
    m_thread = std::thread([this] { Run(); });
}

// The descriptors are closed only after Stop has joined the threads that wait on them.
ScriptedLineServer::~ScriptedLineServer()
{
    Stop();
    if (m_listenFd >= 0)
        ::close(m_listenFd);
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

// May be called again: only the first call writes to the eventfd, and later ones find nothing to
// join. The value is never read back, so the eventfd stays readable and wakes all waiting threads,
// not just one.
void ScriptedLineServer::Stop()
{
    if (!m_stopping.exchange(true)) {
        const std::uint64_t one = 1;
        (void)!::write(m_wakeFd, &one, sizeof one);
    }
    if (m_thread.joinable())
        m_thread.join();
    std::vector<std::thread> threads;
    {
        // The accepting thread has ended by now, so no conversation can be added. They are joined
        // outside the lock because Converse takes it before it ends.
        std::lock_guard guard(m_conversationLock);
        threads.swap(m_conversations);
    }
    for (auto& t : threads)
        t.join();
}

// Returns -1 when the server is stopping, 0 when the time is up or poll fails, and otherwise the
// events that came. These can be an error or hang-up alone, which the following socket call then
// reports. With fd -1 it is a pause that Stop can interrupt.
int ScriptedLineServer::WaitFor(int fd, short events, int timeoutMs)
{
    const auto deadline = SteadyTime::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (m_stopping.load())
            return -1;
        pollfd fds[2] = {{m_wakeFd, POLLIN, 0}, {fd, events, 0}};
        const int n = ::poll(fds, fd >= 0 ? 2 : 1, MsLeft(deadline));
        if (n < 0 && errno == EINTR)
            continue;
        if (m_stopping.load() || (fds[0].revents & POLLIN))
            return -1;
        if (n <= 0)
            return 0;
        return fds[1].revents;
    }
}

void ScriptedLineServer::Run()
{
    int index = 0;
    while (!m_stopping.load()) {
        // The listening socket stays open after the last allowed connection; further clients are
        // no longer accepted.
        if (m_options.maxConnections > 0 && index >= m_options.maxConnections)
            return;
        if (WaitFor(m_listenFd, POLLIN, 1000) <= 0)
            continue;
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        const int connection = index++;
        ++m_accepted;
        {
            std::lock_guard guard(m_lock);
            // The slot exists before the conversation starts, so Record finds a place for its
            // first bytes.
            m_receivedBy.resize(static_cast<std::size_t>(connection) + 1);
        }
        std::lock_guard guard(m_conversationLock);
        m_conversations.emplace_back([this, fd, connection] { Converse(fd, connection); });
    }
}

void ScriptedLineServer::Converse(int fd, int index)
{
    Session session(*this, fd, index);
    // Connections beyond the list repeat the last script: with two scripts, connections 0, 1, 2
    // and 3 play 0, 1, 1 and 1.
    const Script& script = m_scripts[std::min<std::size_t>(static_cast<std::size_t>(index), m_scripts.size() - 1)];
    bool goOn = true;
    for (const Step& step : script.m_steps) {
        if (!session.IsOpen() || m_stopping.load())
            break;
        if (!(goOn = step(session)))
            break;
    }
    // Only a script that ran through to its end is drained, for up to ten minutes; closing at once
    // with unread data could send a reset that costs the client the last answer.
    if (session.IsOpen() && goOn && m_options.drainAfterScript)
        (void)session.WaitForPeerClose(600000);
    session.Close();
    {
        // Counted under the lock so that WaitForConversations cannot miss the notification between
        // its check and its sleep.
        std::lock_guard guard(m_conversationLock);
        ++m_finished;
    }
    m_conversationEnded.notify_all();
}

// Counts the conversations ended since the server was made, not since the call.
bool ScriptedLineServer::WaitForConversations(int connections, int timeoutMs)
{
    std::unique_lock guard(m_conversationLock);
    return m_conversationEnded.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                              [&] { return m_finished.load() >= connections; });
}

void ScriptedLineServer::Record(int index, std::string_view bytes)
{
    if (!m_options.record)
        return;
    std::lock_guard guard(m_lock);
    // Bytes of parallel connections mix here in order of arrival; m_receivedBy keeps them apart.
    m_received.append(bytes);
    if (static_cast<std::size_t>(index) < m_receivedBy.size())
        m_receivedBy[static_cast<std::size_t>(index)].append(bytes);
}

std::string ScriptedLineServer::Received() const
{
    std::lock_guard guard(m_lock);
    return m_received;
}

// Empty for a connection that was never accepted as well as for one that sent nothing.
std::string ScriptedLineServer::ReceivedOn(int connection) const
{
    std::lock_guard guard(m_lock);
    if (connection < 0 || static_cast<std::size_t>(connection) >= m_receivedBy.size())
        return {};
    return m_receivedBy[static_cast<std::size_t>(connection)];
}

// Returns a copy, as conversations still running may add to the list.
std::vector<std::string> ScriptedLineServer::Failures() const
{
    std::lock_guard guard(m_lock);
    return m_failures;
}

} // namespace kavrin::test
