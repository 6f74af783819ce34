// Request/reply round trips through ccSocket over loopback, against an echo
// peer on its own thread: how long one TransmitLine + ReceiveResponse takes now that
// the waits return on the reply instead of at the next 100 ms step. A second
// case measures receiving a long multi-line reply line by line.
#include "net/ccSocket.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// A loopback peer that answers every line with "250 " + the line, or, for
// "LIST", with `listLines` lines and a final ".".
class EchoPeer {
public:
    explicit EchoPeer(int listLines) : m_listLines(listLines)
    {
        m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listenFd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        ::listen(m_listenFd, 1);
        socklen_t len = sizeof sa;
        ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&sa), &len);
        m_port = ntohs(sa.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    ~EchoPeer()
    {
        ::shutdown(m_listenFd, SHUT_RDWR);
        m_thread.join();
        ::close(m_listenFd);
    }
    unsigned Port() const { return m_port; }

private:
    void Serve()
    {
        const int fd = ::accept(m_listenFd, nullptr, nullptr);
        if (fd < 0)
            return;
        std::string list;
        for (int i = 0; i < m_listLines; ++i)
            list += std::to_string(i + 1) + " 4711 some text to make a realistic line\r\n";
        list += ".\r\n";
        std::string pending;
        char buf[4096];
        for (;;) {
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            pending.append(buf, static_cast<std::size_t>(n));
            std::size_t lf;
            while ((lf = pending.find('\n')) != std::string::npos) {
                const std::string line = pending.substr(0, lf + 1);
                pending.erase(0, lf + 1);
                const std::string reply = line == "LIST\r\n" ? list : "250 " + line;
                ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
            }
        }
        ::close(fd);
    }

    int m_listenFd = -1;
    unsigned m_port = 0;
    int m_listLines;
    std::thread m_thread;
};

// Connects the socket to the peer; false, with the benchmark skipped, when
// that fails.
bool Connect(ccSocket& socket, const EchoPeer& peer, benchmark::State& state)
{
    socket.m_nTimeout = 10;
    if (socket.Create() && socket.OpenConnection("127.0.0.1", peer.Port()))
        return true;
    state.SkipWithError("no loopback connection");
    return false;
}

void BM_LineRoundTrip(benchmark::State& state)
{
    EchoPeer peer(0);
    ccSocket socket;
    if (!Connect(socket, peer, state))
        return;
    for (auto _ : state) {
        if (socket.TransmitLine("NOOP\r\n") != 6 || socket.ReceiveResponse() != "250 NOOP\r\n") {
            state.SkipWithError("unexpected reply");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["round_trips_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    socket.Close();
}
BENCHMARK(BM_LineRoundTrip)->UseRealTime();

void BM_MultiLineReply(benchmark::State& state)
{
    const int lines = static_cast<int>(state.range(0));
    EchoPeer peer(lines);
    ccSocket socket;
    if (!Connect(socket, peer, state))
        return;
    for (auto _ : state) {
        (void)socket.TransmitLine("LIST\r\n");
        int got = 0;
        while (socket.ReceiveLine() != ".\r\n")
            ++got;
        if (got != lines) {
            state.SkipWithError("lines lost");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * lines);
    socket.Close();
}
BENCHMARK(BM_MultiLineReply)->Arg(1000)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
