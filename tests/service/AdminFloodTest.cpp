// KavrinSrv with its administrator channel flooded by hostile clients that
// reconnect whenever they are dropped: the log grows by a bounded amount
// whatever they send, the service's memory goes back down afterwards, a new
// administrator is served at once, and meanwhile a mail is still fetched
// and delivered. Prints the figures.
#include "tests/service/ServiceTestSupport.h"
#include "tests/support/Sanitizers.h"
#include "tests/support/TcpClient.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace kavrin::test {
namespace {

// Resident memory of a running process, in KB (-1 when unknown).
long RssKb(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string word;
    while (status >> word)
        if (word == "VmRSS:") {
            long kb = -1;
            status >> kb;
            return kb;
        }
    return -1;
}

UniqueFd ConnectTo(unsigned port)
{
    UniqueFd fd = ConnectTcp(port);
    const timeval limit{2, 0};
    if (fd)
        (void)::setsockopt(fd.Get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    return fd;
}

// Sends CR-ended text lines as fast as the service takes them, never
// reads, and connects again whenever the service drops it; until `total`
// bytes went out over all flooders together.
void Flood(unsigned port, std::atomic<std::uint64_t>& sent, std::uint64_t total)
{
    std::string chunk;
    while (chunk.size() < (1u << 20))
        chunk += "Mon Jan  1 00:00:00 2024: Kavrin Dienst beendet\n" + std::string(40, 'x') + "\r";
    while (sent < total) {
        const UniqueFd fd = ConnectTo(port);
        if (!fd) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        while (sent < total) {
            const ssize_t n = ::send(fd.Get(), chunk.data(), chunk.size(), MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += static_cast<std::uint64_t>(n);
        }
    }
}

// Connects and returns the milliseconds until the greeting's end came
// (-1 when it did not come within `timeoutMs`).
long GreetingMs(unsigned port, int timeoutMs)
{
    const auto start = std::chrono::steady_clock::now();
    UniqueFd fd = ConnectTo(port);
    if (!fd)
        return -1;
    std::string received;
    const auto deadline = start + std::chrono::milliseconds(timeoutMs);
    while (received.find(".\r\n\r\n") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd waiting{fd.Get(), POLLIN, 0};
        if (::poll(&waiting, 1, 100) <= 0)
            continue;
        char buffer[4096];
        const ssize_t n = ::recv(fd.Get(), buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        received.append(buffer, static_cast<std::size_t>(n));
    }
    fd.Reset();
    if (received.find(".\r\n\r\n") == std::string::npos)
        return -1;
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

TEST(AdminFlood, TheLogAndMemoryStayBoundedAndMailStillFlows)
{
    // KAVRIN_FLOOD_MB measures a larger flood by hand.
    const char* megabytes = std::getenv("KAVRIN_FLOOD_MB");
    const std::uint64_t total = (megabytes ? std::stoull(megabytes) : 256) << 20;

    Dovecot dovecot;
    dovecot.AddUser("good", "secret");
    ScriptedSmtpServer smtp;
    ServiceHome home;
    auto config = home.BaseConfiguration(smtp.Port());
    config.Mailboxes = {DovecotMailbox(dovecot, "good")};
    home.Store(config);
    dovecot.AddMessage("good", FirmMail("during-the-flood"));
    ServiceProcess service(home.Options());
    ASSERT_TRUE(service.WaitForLog(Text(TextId::StartingKavrin), 10000)) << service.Output();
    const unsigned port = AdminChannelPort(service);
    ASSERT_NE(port, 0u) << service.LogText();
    const auto logFile = home.Home() / "KavrinSrv.log";
    const auto logBefore = std::filesystem::file_size(logFile);

    std::atomic<std::uint64_t> sent{0};
    const auto started = std::chrono::steady_clock::now();
    std::vector<std::thread> flooders;
    for (int i = 0; i < 4; ++i)
        flooders.emplace_back([&] { Flood(port, sent, total); });
    // A cycle in the middle of it: the mailbox is fetched and the mail
    // delivered while the flood goes on.
    while (sent < total / 4 && std::chrono::steady_clock::now() - started < std::chrono::seconds(60))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    service.Signal(SIGUSR1);
    const long duringMs = GreetingMs(port, 5000);
    EXPECT_TRUE(service.WaitForLog(Text(TextId::MailCycleFinished), 120000)) << service.LogText();
    for (std::thread& t : flooders)
        t.join();
    const auto floodMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    const long peakKb = service.PeakRssKb();

    const long afterMs = GreetingMs(port, 5000);
    long rssKb = RssKb(service.Pid());
    const auto calm = std::chrono::steady_clock::now();
    while (rssKb > 40 * 1024 && std::chrono::steady_clock::now() - calm < std::chrono::seconds(60)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        rssKb = RssKb(service.Pid());
    }
    const auto growth = std::filesystem::file_size(logFile) - logBefore;
    std::printf("admin flood of %llu MB in %lld ms: log +%llu bytes, peak RSS %ld KB, RSS after %ld KB, "
                "greeting during %ld ms, after %ld ms\n",
                static_cast<unsigned long long>(sent >> 20), static_cast<long long>(floodMs),
                static_cast<unsigned long long>(growth), peakKb, rssKb, duringMs, afterMs);

    EXPECT_EQ(DeliveredSubjects(smtp), std::vector<std::string>{"during-the-flood"});
    EXPECT_LT(growth, 1u << 20) << "the log took " << growth << " bytes";
    const std::string log = service.LogText();
    EXPECT_EQ(log.find("\nMon Jan  1 00:00:00 2024: Kavrin Dienst beendet"), std::string::npos)
        << "a forged line";
    EXPECT_GT(duringMs, -1) << "an administrator is served during the flood";
    // Served after the flood within the greeting's wait: how soon a loaded
    // machine lets it answer is no promise of the service's.
    EXPECT_GT(afterMs, -1);
    if (!kSanitizerBuild) {
        EXPECT_LT(rssKb, 40 * 1024);
    }
    service.Signal(SIGTERM);
    EXPECT_EQ(service.WaitForExit(30000), 0) << service.Output();
}

} // namespace
} // namespace kavrin::test
