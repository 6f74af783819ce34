// Fetching a mailbox from a private dovecot on loopback into the queue:
// 2,000 messages of 20 KB, and 5 messages of 20 MB, over POP3 and over
// IMAP, each in plain text and with TLS from the first byte (the account's
// SSL switch), each message deleted on the server as it would be in mode 0.
//
// Reports per run: wall time of the session, CPU time of this process,
// the peak resident set and its growth during the session, throughput and
// time per message. The message code's fixed pauses (100 ms after every
// batch written to a message file) are counted, not slept: "pause_s" says
// how long a real run waits on top. Every other wait of the session
// returns as soon as the server's reply is there, so the wall time per
// message stays at the cost of a few loopback round trips.
#include "bench/BenchSupport.h"
#include "core/config/ConfigRecords.h"
#include "core/config/Kavrin_Configuration.h"
#include "core/config/SettingValues.h"
#include "mail/MailProcessor.h"
#include "tests/support/Dovecot.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <chrono>
#include <filesystem>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_pauses = 0;
int g_pauseMs = 0;

// Lets dovecot index the new mailbox before the measured session, as a
// server in service has its index already: one plain POP3 LIST.
void WarmUp(unsigned port, const std::string& user, const std::string& password)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        const std::string commands = "USER " + user + "\r\nPASS " + password + "\r\nLIST\r\nQUIT\r\n";
        (void)::send(fd, commands.data(), commands.size(), MSG_NOSIGNAL);
        char buffer[65536];
        while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
        }
    }
    ::close(fd);
}

void BM_FetchMailbox(benchmark::State& state)
{
    const bool imap = state.range(0) != 0;
    const auto count = static_cast<std::size_t>(state.range(1));
    const auto size = static_cast<std::size_t>(state.range(2));
    const bool tls = state.range(3) != 0;

    kavrin::test::Dovecot dovecot;
    const kavrin::bench::Workspace workspace([](int ms) { ++g_pauses, g_pauseMs += ms; },
                                             [](int ms) { g_pauseMs += ms; });
    int run = 0;
    for (auto _ : state) {
        const std::string user = "bench" + std::to_string(++run);
        dovecot.AddUser(user, "secret");
        dovecot.AddMessages(user, count, size);
        WarmUp(dovecot.Pop3Port(), user, "secret");

        Kavrin_Configuration config;
        MailProcessor app(config);
        config.External_source_IP = "Default";
        config.Enable_Eventlog = false;
        config.maxnrinonepass = static_cast<int>(count);
        POP3_IMAP_Properties account;
        account.Server = "127.0.0.1";
        account.Port = imap ? (tls ? dovecot.ImapsPort() : dovecot.ImapPort())
                            : (tls ? dovecot.Pop3sPort() : dovecot.Pop3Port());
        account.SSL = tls;
        account.Username = user;
        account.Password = "secret";
        account.Displayname = user;
        account.Timeout = 60;
        account.IMAP_not_POP = imap;
        account.Leave_Mail_on_Host = kavrin::kLeaveMailDelete;

        g_pauses = g_pauseMs = 0;
        ::malloc_trim(0); // what filling the mailbox freed is not the session's
        kavrin::bench::ResetPeakRss();
        const long rssBefore = kavrin::bench::CurrentRssKb();
        const double cpuBefore = kavrin::bench::CpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        app.FetchMailbox(account);
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double cpu = kavrin::bench::CpuSeconds() - cpuBefore;
        const long peak = kavrin::bench::PeakRssKb();
        state.SetIterationTime(wall);

        std::uintmax_t bytes = 0;
        for (const auto& message : app.State().m_queue)
            bytes += std::filesystem::file_size(message->GetFileName());
        if (app.State().m_queue.size() != count || dovecot.MessageCount(user) != 0) {
            state.SkipWithError("not every message was fetched and deleted");
            break;
        }
        state.counters["wall_s"] = wall;
        state.counters["cpu_s"] = cpu;
        state.counters["peak_rss_MB"] = static_cast<double>(peak) / 1024.0;
        state.counters["rss_growth_MB"] = static_cast<double>(peak - rssBefore) / 1024.0;
        state.counters["MB_per_s"] = static_cast<double>(bytes) / (1 << 20) / wall;
        state.counters["ms_per_msg"] = wall * 1000.0 / static_cast<double>(count);
        state.counters["pauses"] = g_pauses;
        state.counters["pause_s"] = g_pauseMs / 1000.0;
        for (const auto& message : app.State().m_queue)
            message->RemoveFile();
        app.FreeQueue();
    }
}

// range: IMAP (0/1), messages, bytes per message, TLS (0/1)
BENCHMARK(BM_FetchMailbox)
    ->ArgNames({"imap", "messages", "bytes", "tls"})
    ->Args({0, 2000, 20 << 10, 0})
    ->Args({0, 2000, 20 << 10, 1})
    ->Args({1, 2000, 20 << 10, 0})
    ->Args({1, 2000, 20 << 10, 1})
    ->Args({0, 5, 20 << 20, 0})
    ->Args({0, 5, 20 << 20, 1})
    ->Args({1, 5, 20 << 20, 0})
    ->Args({1, 5, 20 << 20, 1})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
