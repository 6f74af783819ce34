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
    steps_.push_back([line = std::move(line), t = readTimeoutMs_](Session& s) {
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
    steps_.push_back([prefix = std::move(prefix), t = readTimeoutMs_](Session& s) {
        auto got = s.ReadLine(t);
        if (!got) {
            s.Fail("expected a line beginning \"" + prefix + "\", got nothing");
            return false;
        }
        if (got->compare(0, prefix.size(), prefix) != 0)
            s.Fail("expected a line beginning \"" + prefix + "\", got \"" + StripLineEnd(*got) + "\"");
        return true;
    });
    return *this;
}

ScriptedLineServer::Script& ScriptedLineServer::Script::ReadLine()
{
    steps_.push_back([t = readTimeoutMs_](Session& s) {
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
    steps_.push_back([terminator = std::move(terminator), t = readTimeoutMs_](Session& s) {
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
    steps_.push_back([text = std::move(text)](Session& s) { return s.Send(text); });
    return *this;
}

ScriptedLineServer::Script& ScriptedLineServer::Script::SendPartial(std::string text, std::size_t chunk,
                                                                   int pauseMs)
{
    if (chunk == 0)
        chunk = 1;
    steps_.push_back([text = std::move(text), chunk, pauseMs](Session& s) {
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
    steps_.push_back([ms](Session& s) { return s.Stall(ms); });
    return *this;
}

ScriptedLineServer::Script& ScriptedLineServer::Script::ShutdownWrite()
{
    steps_.push_back([](Session& s) {
        s.ShutdownWrite();
        return true;
    });
    return *this;
}

ScriptedLineServer::Script& ScriptedLineServer::Script::Close()
{
    steps_.push_back([](Session& s) {
        s.Close();
        return false;
    });
    return *this;
}

ScriptedLineServer::Script& ScriptedLineServer::Script::Reset()
{
    steps_.push_back([](Session& s) {
        s.Reset();
        return false;
    });
    return *this;
}

ScriptedLineServer::Script& ScriptedLineServer::Script::WaitForPeerClose(int timeoutMs)
{
    steps_.push_back([timeoutMs](Session& s) {
        if (!s.WaitForPeerClose(timeoutMs))
            s.Fail("the client did not close the connection");
        return false;
    });
    return *this;
}

ScriptedLineServer::Script& ScriptedLineServer::Script::SendEndlessly(std::string text)
{
    steps_.push_back([text = std::move(text)](Session& s) {
        std::string block;
        while (block.size() < (64u << 10))
            block += text;
        while (s.Send(block)) {
        }
        return false;
    });
    return *this;
}

ScriptedLineServer::Script& ScriptedLineServer::Script::SendEvery(std::string text, int everyMs)
{
    steps_.push_back([text = std::move(text), everyMs](Session& s) {
        while (s.Send(text) && s.Stall(everyMs)) {
        }
        return false;
    });
    return *this;
}

ScriptedLineServer::Script& ScriptedLineServer::Script::Then(Step step)
{
    steps_.push_back(std::move(step));
    return *this;
}

ScriptedLineServer::Script& ScriptedLineServer::Script::ReadTimeout(int ms)
{
    readTimeoutMs_ = ms;
    return *this;
}

// ---- Session -----------------------------------------------------------------

bool ScriptedLineServer::Session::Fill(int timeoutMs)
{
    if (fd_ < 0 || peerClosed_)
        return false;
    const int r = server_.WaitFor(fd_, POLLIN, timeoutMs);
    if (r <= 0)
        return false;
    char chunk[65536];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) {
        peerClosed_ = true;
        return false;
    }
    buffer_.append(chunk, static_cast<std::size_t>(n));
    server_.Record(index_, std::string_view(chunk, static_cast<std::size_t>(n)));
    return true;
}

bool ScriptedLineServer::Session::Send(std::string_view bytes)
{
    while (!bytes.empty()) {
        if (fd_ < 0)
            return false;
        const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (server_.WaitFor(fd_, POLLOUT, 60000) <= 0)
                return false;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return false;
    }
    return true;
}

void ScriptedLineServer::Session::DropConsumed()
{
    buffer_.erase(0, consumed_);
    consumed_ = 0;
}

std::optional<std::string> ScriptedLineServer::Session::ReadLine(int timeoutMs)
{
    const auto deadline = SteadyTime::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto lf = buffer_.find('\n', consumed_);
        if (lf != std::string::npos) {
            std::string line = buffer_.substr(consumed_, lf + 1 - consumed_);
            // Lines are taken from the front without moving the rest each
            // time: a client that sends many commands ahead costs no copies.
            consumed_ = lf + 1;
            if (consumed_ == buffer_.size() || consumed_ >= (64u << 10))
                DropConsumed();
            return line;
        }
        DropConsumed();
        if (!Fill(MsLeft(deadline))) {
            if (peerClosed_ && !buffer_.empty()) {
                std::string rest;
                rest.swap(buffer_);
                return rest;
            }
            return std::nullopt;
        }
    }
}

std::optional<std::string> ScriptedLineServer::Session::ReadUntil(std::string_view terminator, int timeoutMs)
{
    DropConsumed();
    const auto deadline = SteadyTime::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto at = buffer_.find(terminator);
        if (at != std::string::npos) {
            std::string data = buffer_.substr(0, at + terminator.size());
            buffer_.erase(0, at + terminator.size());
            return data;
        }
        if (!Fill(MsLeft(deadline)))
            return std::nullopt;
    }
}

std::optional<std::string> ScriptedLineServer::Session::ReadBytes(std::size_t n, int timeoutMs)
{
    DropConsumed();
    const auto deadline = SteadyTime::now() + std::chrono::milliseconds(timeoutMs);
    while (buffer_.size() < n)
        if (!Fill(MsLeft(deadline)))
            return std::nullopt;
    std::string data = buffer_.substr(0, n);
    buffer_.erase(0, n);
    return data;
}

bool ScriptedLineServer::Session::Stall(int ms)
{
    return server_.WaitFor(-1, 0, ms) == 0;
}

bool ScriptedLineServer::Session::WaitForPeerClose(int timeoutMs)
{
    const auto deadline = SteadyTime::now() + std::chrono::milliseconds(timeoutMs);
    while (!peerClosed_) {
        if (fd_ < 0 || server_.stopping_.load() || MsLeft(deadline) == 0)
            return false;
        (void)Fill(MsLeft(deadline));
    }
    return true;
}

void ScriptedLineServer::Session::ShutdownWrite()
{
    if (fd_ >= 0)
        ::shutdown(fd_, SHUT_WR);
}

void ScriptedLineServer::Session::Close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

void ScriptedLineServer::Session::Reset()
{
    if (fd_ < 0)
        return;
    const linger hard{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    Close();
}

void ScriptedLineServer::Session::Fail(std::string why)
{
    std::lock_guard guard(server_.lock_);
    server_.failures_.push_back("connection " + std::to_string(index_) + ": " + std::move(why));
}

// ---- Server --------------------------------------------------------------------

ScriptedLineServer::ScriptedLineServer(Script script) : ScriptedLineServer(std::move(script), Options{}) {}

ScriptedLineServer::ScriptedLineServer(Script script, Options options)
    : ScriptedLineServer(std::vector<Script>{std::move(script)}, options)
{
}

ScriptedLineServer::ScriptedLineServer(std::vector<Script> scripts, Options options)
    : scripts_(std::move(scripts)), options_(options)
{
    if (scripts_.empty())
        scripts_.emplace_back();
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (listenFd_ < 0 || wakeFd_ < 0)
        throw std::runtime_error("ScriptedLineServer: no socket");
    const int on = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<std::uint16_t>(options_.port));
    if (::inet_pton(AF_INET, options_.address.c_str(), &sa.sin_addr) != 1)
        throw std::runtime_error("ScriptedLineServer: not an address: " + options_.address);
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(listenFd_, 16) != 0)
        throw std::runtime_error(std::string("ScriptedLineServer: cannot listen: ") + std::strerror(errno));
    socklen_t len = sizeof sa;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&sa), &len);
    port_ = ntohs(sa.sin_port);
    thread_ = std::thread([this] { Run(); });
}

ScriptedLineServer::~ScriptedLineServer()
{
    Stop();
    if (listenFd_ >= 0)
        ::close(listenFd_);
    if (wakeFd_ >= 0)
        ::close(wakeFd_);
}

void ScriptedLineServer::Stop()
{
    if (!stopping_.exchange(true)) {
        const std::uint64_t one = 1;
        (void)!::write(wakeFd_, &one, sizeof one);
    }
    if (thread_.joinable())
        thread_.join();
    std::vector<std::thread> threads;
    {
        std::lock_guard guard(conversationLock_);
        threads.swap(conversations_);
    }
    for (auto& t : threads)
        t.join();
}

int ScriptedLineServer::WaitFor(int fd, short events, int timeoutMs)
{
    const auto deadline = SteadyTime::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (stopping_.load())
            return -1;
        pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {fd, events, 0}};
        const int n = ::poll(fds, fd >= 0 ? 2 : 1, MsLeft(deadline));
        if (n < 0 && errno == EINTR)
            continue;
        if (stopping_.load() || (fds[0].revents & POLLIN))
            return -1;
        if (n <= 0)
            return 0;
        return fds[1].revents;
    }
}

void ScriptedLineServer::Run()
{
    int index = 0;
    while (!stopping_.load()) {
        if (options_.maxConnections > 0 && index >= options_.maxConnections)
            return;
        if (WaitFor(listenFd_, POLLIN, 1000) <= 0)
            continue;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        const int connection = index++;
        ++accepted_;
        {
            std::lock_guard guard(lock_);
            receivedBy_.resize(static_cast<std::size_t>(connection) + 1);
        }
        std::lock_guard guard(conversationLock_);
        conversations_.emplace_back([this, fd, connection] { Converse(fd, connection); });
    }
}

void ScriptedLineServer::Converse(int fd, int index)
{
    Session session(*this, fd, index);
    const Script& script = scripts_[std::min<std::size_t>(static_cast<std::size_t>(index), scripts_.size() - 1)];
    bool goOn = true;
    for (const Step& step : script.steps_) {
        if (!session.IsOpen() || stopping_.load())
            break;
        if (!(goOn = step(session)))
            break;
    }
    if (session.IsOpen() && goOn && options_.drainAfterScript)
        (void)session.WaitForPeerClose(600000);
    session.Close();
    {
        std::lock_guard guard(conversationLock_);
        ++finished_;
    }
    conversationEnded_.notify_all();
}

bool ScriptedLineServer::WaitForConversations(int connections, int timeoutMs)
{
    std::unique_lock guard(conversationLock_);
    return conversationEnded_.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                              [&] { return finished_.load() >= connections; });
}

void ScriptedLineServer::Record(int index, std::string_view bytes)
{
    if (!options_.record)
        return;
    std::lock_guard guard(lock_);
    received_.append(bytes);
    if (static_cast<std::size_t>(index) < receivedBy_.size())
        receivedBy_[static_cast<std::size_t>(index)].append(bytes);
}

std::string ScriptedLineServer::Received() const
{
    std::lock_guard guard(lock_);
    return received_;
}

std::string ScriptedLineServer::ReceivedOn(int connection) const
{
    std::lock_guard guard(lock_);
    if (connection < 0 || static_cast<std::size_t>(connection) >= receivedBy_.size())
        return {};
    return receivedBy_[static_cast<std::size_t>(connection)];
}

std::vector<std::string> ScriptedLineServer::Failures() const
{
    std::lock_guard guard(lock_);
    return failures_;
}

} // namespace kavrin::test
