// Receiving a long stream of mail-body lines through the line sockets over
// loopback: ccSSLSocket against `openssl s_server`, beside ccSocket against
// a plain peer sending the same bytes. Reports MB/s and lines/s of the
// receiving side (ReceiveLine per line, as a mailbox session reads a
// message), and the CPU time of this process per MB.
#include "net/ccSSLSocket.h"
#include "net/ccSocket.h"
#include "core/ccException.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <stdexcept>
#include <string>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr std::size_t kStreamBytes = 64u << 20;

// Appends whole lines until the size is reached, so the text may run past it by less than one
// line; the extra room in reserve covers that. With 73-byte lines, 64 MB becomes 919,300 lines or
// 67,108,900 bytes, and callers must count with the size of the text, not with kStreamBytes.
std::string BodyText(std::size_t bytes)
{
    const std::string line = "The quick brown fox jumps over the lazy dog, again and again and again.\r\n";
    std::string text;
    text.reserve(bytes + line.size());
    while (text.size() < bytes)
        text += line;
    return text;
}

// User plus system time of all threads of this process. The sending thread is therefore included
// in both cases, while the work of the openssl server, a separate process, is not.
double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The port is left at 0, so the kernel picks a free one, which getsockname then reports. The
// caller has to close the returned descriptor.
int ListenOnLoopback(unsigned& port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    ::listen(fd, 1);
    socklen_t len = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    port = ntohs(sa.sin_port);
    return fd;
}

bool Listening(unsigned port)
{
    std::ifstream table("/proc/net/tcp");
    char wanted[32];
    std::snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
    std::string line;
    while (std::getline(table, line))
        if (line.find(wanted) != std::string::npos && line.find(" 0A ") != std::string::npos)
            return true;
    return false;
}

// openssl s_server with a fresh self-signed certificate; its stdin goes to
// the client.
class TlsPeer {
public:
    TlsPeer()
    {
        char pattern[] = "/tmp/kavrin-tls-bench-XXXXXX";
        m_folder = ::mkdtemp(pattern);
        const std::string req = "cd " + m_folder + " && openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem"
                                " -out cert.pem -days 2 -subj /CN=localhost"
                                " -addext subjectAltName=IP:127.0.0.1 >/dev/null 2>&1";
        if (std::system(req.c_str()) != 0)
            throw std::runtime_error("openssl req failed");
        // Binds briefly just to learn a free port, then gives it up so that s_server can bind it.
        const int probe = ListenOnLoopback(m_port);
        ::close(probe);
        int in[2];
        // Close-on-exec keeps the original pipe ends out of the openssl process. The copy that
        // dup2 makes on descriptor 0 does not carry the flag, so it survives the exec as the
        // server's stdin.
        if (::pipe2(in, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        m_pid = ::fork();
        if (m_pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::dup2(in[0], 0);
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::dup2(null, 2);
            const std::string accept = "127.0.0.1:" + std::to_string(m_port);
            const std::string cert = m_folder + "/cert.pem";
            const std::string key = m_folder + "/key.pem";
            ::execlp("openssl", "openssl", "s_server", "-accept", accept.c_str(), "-cert", cert.c_str(), "-key",
                     key.c_str(), "-quiet", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(in[0]);
        m_input = in[1];
        // Polls every 10 ms, for about 10 s at most, until the server accepts connections;
        // connecting earlier would be refused.
        for (int i = 0; i < 1000 && !Listening(m_port); ++i)
            ::usleep(10000);
    }
    ~TlsPeer()
    {
        // The server is stopped and reaped before its input is closed and the folder with its
        // certificate and key is removed.
        Stop();
        ::close(m_input);
        std::filesystem::remove_all(m_folder);
    }
    void Stop()
    {
        // Resetting the pid to -1 makes a second call do nothing, which matters because the
        // benchmark stops the server after an error and the destructor then calls this again.
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }
    unsigned Port() const { return m_port; }
    // Holds the server's certificate (and its key, which is no certificate).
    const std::string& Folder() const { return m_folder; }
    // Returns early when the server is gone.
    void Send(const std::string& bytes) const
    {
        // A write may take just part of the data, so the loop goes on from the offset reached. It
        // blocks while the pipe is full, and a stopped server shows up as an error return because
        // the benchmark ignores SIGPIPE.
        std::size_t offset = 0;
        while (offset < bytes.size()) {
            const ssize_t n = ::write(m_input, bytes.data() + offset, bytes.size() - offset);
            if (n <= 0)
                return;
            offset += static_cast<std::size_t>(n);
        }
    }

private:
    std::string m_folder;
    unsigned m_port = 0;
    pid_t m_pid = -1;
    int m_input = -1;
};

// Reads until the given number of bytes has arrived, counting line ends as part of the lines. The
// caller passes the start times, so it decides what precedes the measurement; wallStart must come
// from Now(), which reads the same steady clock.
template <typename Socket>
void ReceiveAll(benchmark::State& state, Socket& socket, std::size_t bytes, double wallStart, double cpuStart)
{
    std::size_t received = 0;
    std::size_t lines = 0;
    while (received < bytes) {
        received += socket.ReceiveLine().size();
        ++lines;
    }
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count() - wallStart;
    const double cpu = CpuSeconds() - cpuStart;
    // The benchmarks are registered with UseManualTime, so this value is the reported time and
    // setup and teardown stay out of it.
    state.SetIterationTime(wall);
    const double mb = static_cast<double>(received) / (1 << 20);
    state.counters["MB_per_s"] = mb / wall;
    state.counters["lines_per_s"] = static_cast<double>(lines) / wall;
    state.counters["cpu_ms_per_MB"] = cpu * 1000.0 / mb;
}

double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void BM_ReceiveLines_Tls(benchmark::State& state)
{
    ::signal(SIGPIPE, SIG_IGN);
    const std::string body = BodyText(kStreamBytes);
    for (auto _ : state) {
        TlsPeer peer;
        ccSSLSocket socket;
        socket.m_nTimeout = 60;
        // The server's certificate is self-signed, so the client is given the folder that holds it
        // as its trust folder.
        socket.SetTrustFolder(peer.Folder());
        socket.Create();
        socket.OpenConnection("127.0.0.1", peer.Port());
        peer.Send("+OK go\r\n");
        socket.ReceiveResponse(); // handshake done
        // s_server may have sent the greeting before it read the client's
        // last handshake message; it then waits for a record of the client
        // before it looks at its input again.
        (void)socket.TransmitLine("GO\r\n");
        // The clocks start after the handshake and the greeting, so the figures cover the body
        // alone.
        const double wall = Now();
        const double cpu = CpuSeconds();
        // The pipe holds far less than the body, so sending needs its own thread; on this one,
        // Send would block before the first line was read.
        std::thread writer([&] { peer.Send(body); });
        // An exception must not leave this scope while the writer is still joinable, since
        // destroying such a thread ends the program.
        try {
            ReceiveAll(state, socket, body.size(), wall, cpu);
        } catch (const ccException& e) {
            state.SkipWithError(e.GetReason().c_str());
            peer.Stop(); // ends the writer too
        }
        writer.join();
        socket.Close();
    }
}

void BM_ReceiveLines_Plain(benchmark::State& state)
{
    ::signal(SIGPIPE, SIG_IGN);
    const std::string body = BodyText(kStreamBytes);
    for (auto _ : state) {
        unsigned port = 0;
        // Already listening before the thread starts, so the connection waits in the backlog if
        // the client is faster than accept.
        const int listener = ListenOnLoopback(port);
        ccSocket socket;
        socket.m_nTimeout = 60;
        socket.Create();
        std::thread peer([&] {
            const int fd = ::accept(listener, nullptr, nullptr);
            const std::string all = "+OK go\r\n" + body;
            std::size_t offset = 0;
            while (offset < all.size()) {
                const ssize_t n = ::send(fd, all.data() + offset, all.size() - offset, MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                offset += static_cast<std::size_t>(n);
            }
            // Keeps the connection open until the client closes its side. That is why Close has to
            // come before join below; the other way round, both threads would wait for each other.
            char sink[256];
            while (::recv(fd, sink, sizeof sink, 0) > 0) {
            }
            ::close(fd);
        });
        socket.OpenConnection("127.0.0.1", port);
        socket.ReceiveResponse();
        ReceiveAll(state, socket, body.size(), Now(), CpuSeconds());
        socket.Close();
        peer.join();
        ::close(listener);
    }
}

BENCHMARK(BM_ReceiveLines_Plain)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReceiveLines_Tls)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
