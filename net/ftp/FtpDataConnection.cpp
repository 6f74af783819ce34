// The FTP data connection: see FtpDataConnection.h. The descriptors are
// non-blocking underneath so that every wait can end at its limit; to the
// client the calls block as the design's data socket did.
#include "net/ftp/FtpDataConnection.h"
#include "platform/pump/PortNumber.h"

#include "core/FormatResourceMessage.h"
#include "platform/pump/SocketCalls.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace kavrin::ftp {

namespace {

// One number of 0 to 255 written in decimal digits only.
std::optional<unsigned> ByteNumber(std::string_view text)
{
    // The cap of three digits bounds the value at 999 before the range check, so the sum cannot
    // overflow. Leading zeros pass: "007" gives 7.
    if (text.empty() || text.size() > 3)
        return std::nullopt;
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > 255)
        return std::nullopt;
    return value;
}

// Non-blocking, so connect, accept, recv and send return at once and poll does the waiting;
// close-on-exec keeps the descriptor out of programs the process starts. The caller owns the
// result, which is -1 with errno set on failure.
int NewStreamSocket()
{
    return ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
}

// Takes numeric IPv4 text, since inet_pton resolves no names. When valid comes back false the
// returned address must not be used.
sockaddr_in Endpoint(const std::string& dottedAddress, unsigned port, bool& valid)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    const auto networkPort = kavrin::NetworkPort(port, true);
    address.sin_port = networkPort.value_or(0);
    valid = networkPort && ::inet_pton(AF_INET, dottedAddress.c_str(), &address.sin_addr) == 1;
    return address;
}

} // namespace

std::optional<DataAddress> ParsePassiveReply(std::string_view reply)
{
    const std::size_t open = reply.find('(');
    const std::size_t close = open == std::string_view::npos ? open : reply.find(')', open);
    if (close == std::string_view::npos)
        return std::nullopt;
    std::string_view inside = reply.substr(open + 1, close - open - 1);
    // From the right: the port's low byte, its high byte, then the address.
    const std::size_t lowComma = inside.rfind(',');
    if (lowComma == std::string_view::npos)
        return std::nullopt;
    // With the low comma at position 0 this search finds that same comma again; the check for
    // highComma >= lowComma then rejects it.
    const std::size_t highComma = inside.rfind(',', lowComma == 0 ? 0 : lowComma - 1);
    if (highComma == std::string_view::npos || highComma >= lowComma)
        return std::nullopt;
    const auto low = ByteNumber(inside.substr(lowComma + 1));
    const auto high = ByteNumber(inside.substr(highComma + 1, lowComma - highComma - 1));
    std::string host(inside.substr(0, highComma));
    int commas = 0;
    for (char& c : host)
        if (c == ',') {
            c = '.';
            ++commas;
        }
    // parsed serves as a syntax check and is then dropped. The comma count is needed beside it,
    // because a host already written with dots would satisfy inet_pton too.
    in_addr parsed{};
    if (!low || !high || commas != 3 || ::inet_pton(AF_INET, host.c_str(), &parsed) != 1)
        return std::nullopt;
    DataAddress address{host, *high * 256 + *low};
    if (address.port == 0)
        return std::nullopt;
    return address;
}

std::string PortArgument(const std::string& dottedAddress, unsigned port)
{
    std::string argument = dottedAddress;
    for (char& c : argument)
        if (c == '.')
            c = ',';
    return argument + "," + std::to_string(port / 256) + "," + std::to_string(port % 256);
}

// Returns false so that a bool method can record its reason and leave in one statement; Receive
// ignores the result and returns -1 itself.
bool FtpDataConnection::Fail(const std::string& what)
{
    m_failure = what;
    return false;
}

// True means poll reported something, which may also be an error or a hang-up. The caller must
// therefore repeat its call or query the socket to learn the outcome.
bool FtpDataConnection::WaitFor(int fd, short events, int timedOutText, int failedText)
{
    using Clock = std::chrono::steady_clock;
    // Fixed once before the loop, so a wait interrupted by signals resumes with the time left
    // instead of starting over.
    const auto deadline = Clock::now() + std::chrono::milliseconds(m_timeoutMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return Fail(FormatResourceMessage(timedOutText, m_timeoutMs / 1000));
        pollfd watched{fd, events, 0};
        const int ready = ::poll(&watched, 1, static_cast<int>(left));
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return Fail(FormatResourceMessage(failedText, std::strerror(errno)));
    }
}

bool FtpDataConnection::Connect(const std::string& dottedAddress, unsigned port)
{
    bool valid = false;
    const sockaddr_in target = Endpoint(dottedAddress, port, valid);
    if (!valid)
        return Fail(FormatResourceMessage(TextId::NotAnAddress, dottedAddress));
    m_data = UniqueFd(NewStreamSocket());
    if (!m_data)
        return Fail(FormatResourceMessage(TextId::SocketNotCreatedBecause, std::strerror(errno)));
    if (::connect(m_data.Get(), reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0)
        return true;
    // EINPROGRESS is the normal answer of a non-blocking connect that is still under way.
    if (errno != EINPROGRESS)
        return Fail(FormatResourceMessage(TextId::ConnectToFailed, dottedAddress, port, std::strerror(errno)));
    if (!WaitFor(m_data.Get(), POLLOUT, TextId::FtpNoDataConnectionWithin, TextId::FtpWaitForDataConnectionFailed))
        return false;
    // A failed connect makes the socket writable as well; SO_ERROR tells the two apart.
    int error = 0;
    socklen_t length = sizeof error;
    ::getsockopt(m_data.Get(), SOL_SOCKET, SO_ERROR, &error, &length);
    if (error != 0)
        return Fail(FormatResourceMessage(TextId::ConnectToFailed, dottedAddress, port, std::strerror(error)));
    return true;
}

bool FtpDataConnection::Listen(const std::string& localAddress, const std::string& serverAddress, unsigned& port)
{
    bool valid = false;
    // Port 0 lets the system pick a free port, which getsockname below writes back into local for
    // the caller to announce.
    sockaddr_in local = Endpoint(localAddress, 0, valid);
    if (!valid)
        return Fail(FormatResourceMessage(TextId::NotAnAddress, localAddress));
    m_listener = UniqueFd(NewStreamSocket());
    if (!m_listener)
        return Fail(FormatResourceMessage(TextId::SocketNotCreatedBecause, std::strerror(errno)));
    socklen_t length = sizeof local;
    if (::bind(m_listener.Get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0
        || ::listen(m_listener.Get(), 5) != 0
        || ::getsockname(m_listener.Get(), reinterpret_cast<sockaddr*>(&local), &length) != 0)
        return Fail(FormatResourceMessage(TextId::FtpListenFailed, localAddress, std::strerror(errno)));
    port = ntohs(local.sin_port);
    // Accept compares this as text, so it must be plain dotted notation; a host name would never
    // match.
    m_serverAddress = serverAddress;
    return true;
}

bool FtpDataConnection::Accept()
{
    if (!m_listener)
        return Fail(FormatResourceMessage(TextId::FtpNoDataPort));
    using Clock = std::chrono::steady_clock;
    // One limit covers the whole loop: connections from other addresses are dropped without
    // extending it.
    const auto deadline = Clock::now() + std::chrono::milliseconds(m_timeoutMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd watched{m_listener.Get(), POLLIN, 0};
        // A negative timeout would make poll wait forever, so an expired limit skips the call and
        // counts as a timeout.
        const int ready = left > 0 ? ::poll(&watched, 1, static_cast<int>(left)) : 0;
        if (ready == 0)
            return Fail(FormatResourceMessage(TextId::FtpServerDidNotConnect, m_timeoutMs / 1000));
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return Fail(FormatResourceMessage(TextId::FtpWaitForServerFailed, std::strerror(errno)));
        }
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        // The flags are given again because an accepted socket does not inherit them from the
        // listener. As owner, accepted closes a refused peer's connection when the loop continues.
        UniqueFd accepted(::accept4(m_listener.Get(), reinterpret_cast<sockaddr*>(&peer), &length,
                                    SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!accepted)
            continue; // gone again before it was taken
        // Only the server may bring or take the file's data.
        if (sockcall::DottedText(peer.sin_addr) != m_serverAddress)
            continue;
        // Receive and SendAll work on m_data alike, whether Connect or Accept filled it. The
        // listener goes now, so a further transfer needs a new Listen.
        m_data = std::move(accepted);
        m_listener.Reset();
        return true;
    }
}

// Returns the bytes read, 0 once the peer has ended its data, or -1 with the reason in m_failure.
int FtpDataConnection::Receive(char* buffer, std::size_t length)
{
    if (!m_data) {
        Fail(FormatResourceMessage(TextId::FtpNoDataConnection));
        return -1;
    }
    for (;;) {
        const ssize_t n = ::recv(m_data.Get(), buffer, length, 0);
        if (n >= 0)
            return static_cast<int>(n);
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            Fail(FormatResourceMessage(TextId::FtpReceiveDataFailed, std::strerror(errno)));
            return -1;
        }
        // The limit applies to each silence, not to the transfer: a slow file may take far longer
        // as long as data keeps arriving.
        if (!WaitFor(m_data.Get(), POLLIN, TextId::FtpNoDataWithin, TextId::FtpWaitForDataFailed))
            return -1;
    }
}

// True means the system took every byte, not that the peer has read them. After false, part of the
// data may already be on its way.
bool FtpDataConnection::SendAll(const char* data, std::size_t length)
{
    if (!m_data)
        return Fail(FormatResourceMessage(TextId::FtpNoDataConnection));
    while (length > 0) {
        // Without MSG_NOSIGNAL, sending to a closed connection would raise SIGPIPE, which by
        // default ends the process; this way it is an ordinary error.
        const ssize_t n = ::send(m_data.Get(), data, length, MSG_NOSIGNAL);
        if (n > 0) {
            data += n;
            length -= static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return Fail(FormatResourceMessage(TextId::FtpSendDataFailed, std::strerror(errno)));
        if (!WaitFor(m_data.Get(), POLLOUT, TextId::FtpNoRoomWithin, TextId::FtpWaitForRoomFailed))
            return false;
    }
    return true;
}

void FtpDataConnection::Close()
{
    m_data.Reset();
    m_listener.Reset();
}

void FtpDataConnection::Abort()
{
    if (m_data) {
        // Lingering for zero seconds makes the close discard unsent data and reset the connection,
        // so the peer sees a break instead of a normal end of file. It must be set before Close
        // gives up the descriptor.
        const linger reset{1, 0};
        ::setsockopt(m_data.Get(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    }
    Close();
}

} // namespace kavrin::ftp
