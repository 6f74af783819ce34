// Discovery inside a private network: the service's responder answers any
// probe with its host name, broadcast to the administrators' port, and
// only probes that reached its address when it is confined to one; the
// administrator's probe lists each service once per address it answered
// from and connects the first. The network holds the loopback interface
// and a pair of linked interfaces (10.9.0.1 and 10.9.0.2) that carry the
// broadcasts, like two machines on one LAN. Last, the built service itself
// with the fixed ports.
#include "core/config/Kavrin_Configuration.h"
#include "core/config/class_with_saveload_config.h"
#include "core/datefile/DateText.h"
#include "net/admin/AdminProtocol.h"
#include "net/admin/ConfigTransferClient.h"
#include "net/admin/LogPipeReader.h"
#include "net/admin/ccSocket_Broadcaster.h"
#include "net/admin/ccSocket_Telnet.h"
#include "platform/pump/SocketCalls.h"
#include "platform/registry/Registry.h"
#include "service/admin/AdminChannel.h"
#include "service/log/LogWriter.h"
#include "tests/net/NetTestSupport.h"
#include "tests/service/ServiceTestSupport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/PrivateNetwork.h"
#include "tests/support/RecordingLog.h"
#include "tests/support/TcpClient.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <csignal>
#include <filesystem>
#include <netinet/in.h>
#include <optional>
#include <sys/socket.h>
#include <unistd.h>

namespace kavrin::test {
namespace {

using admin::kAnswerPort;
using admin::kDiscoveryPort;

void PrepareLan()
{
    PreparePrivateNetwork();
    AddPrivateLan();
}

// A plain UDP socket on the test's side.
class Udp {
public:
    explicit Udp(const char* address = "0.0.0.0", unsigned port = 0)
        : m_fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0))
    {
        sockaddr_in sa = At(address, port);
        EXPECT_EQ(::bind(m_fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa), 0) << address << ":" << port;
        const int on = 1;
        (void)::setsockopt(m_fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    }
    ~Udp() { ::close(m_fd); }
    Udp(const Udp&) = delete;
    Udp& operator=(const Udp&) = delete;

    static sockaddr_in At(const char* address, unsigned port)
    {
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(static_cast<std::uint16_t>(port));
        EXPECT_EQ(::inet_pton(AF_INET, address, &sa.sin_addr), 1) << address;
        return sa;
    }
    void SendTo(const std::string& bytes, const char* address, unsigned port)
    {
        const sockaddr_in to = At(address, port);
        EXPECT_EQ(::sendto(m_fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to),
                  static_cast<ssize_t>(bytes.size()));
    }
    struct Datagram {
        std::string bytes;
        std::string from;
    };
    // Pumps (the responder runs on this thread) until a datagram arrives.
    std::optional<Datagram> Receive(int timeoutMs = 5000)
    {
        std::optional<Datagram> got;
        (void)PumpUntil(
            [&] {
                char buffer[2048];
                sockaddr_in from{};
                socklen_t length = sizeof from;
                const ssize_t n =
                    ::recvfrom(m_fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
                if (n >= 0)
                    got = Datagram{std::string(buffer, static_cast<std::size_t>(n)), sockcall::DottedText(from.sin_addr)};
                return got.has_value();
            },
            timeoutMs);
        return got;
    }

private:
    int m_fd;
};

// The service's side: the administrator channel as the run loop opens it.
class Responder {
public:
    explicit Responder(const std::string& internalSourceIp) : m_writer(m_config, m_folder.path().string() + "/")
    {
        SetRegistryPath(m_folder / "registry.db");
        m_config.Current_Logfile_Date = FormatDateStamp(std::time(nullptr));
        m_channel.Open(internalSourceIp, {0, kDiscoveryPort});
    }
    ~Responder()
    {
        m_channel.Close();
        SetRegistryPath({});
    }

private:
    TempFolder m_folder;
    Kavrin_Configuration m_config;
    LogWriter m_writer;
    RecordingLog m_log;
    // The discovery answer needs neither cycles nor the configuration text.
    struct Unused : CycleTrigger, class_with_saveload_config {
        void RequestCycle(CycleKind) override {}
        void SaveConfig() override {}
        bool LoadConfig() override { return true; }
    } m_unused;
    AdminChannel m_channel{m_writer, m_log, m_unused, m_unused};
};

class FakeDialog : public admin::DiscoveryDialog {
public:
    admin::ServerList& Servers() override { return servers; }
    void ConnectSelected() override { connected.push_back(servers.Selected().value_or("<none>")); }

    admin::ServerList servers;
    std::vector<std::string> connected;
};

TEST(Discovery, EveryProbeIsAnsweredWithTheHostNameButAnEmptyOne)
{
    KAVRIN_IN_PRIVATE_NETWORK();
    PrepareLan();
    Responder service("Default");
    Udp administrators("0.0.0.0", kAnswerPort);
    Udp prober;

    prober.SendTo("", "127.0.0.1", kDiscoveryPort);
    EXPECT_FALSE(administrators.Receive(300)) << "an empty datagram is no probe";
    for (const std::string& probe : {std::string("shit"), std::string("x"), std::string("any\0thing", 9)}) {
        prober.SendTo(probe, "127.0.0.1", kDiscoveryPort);
        const auto answer = administrators.Receive();
        ASSERT_TRUE(answer) << probe;
        EXPECT_EQ(answer->bytes, admin::LocalHostName());
        EXPECT_EQ(answer->from, "127.0.0.1");
    }
}

TEST(Discovery, AServiceConfinedToOneAddressAnswersOnlyProbesThatReachedIt)
{
    KAVRIN_IN_PRIVATE_NETWORK();
    PrepareLan();
    Responder service("10.9.0.1");
    Udp administrators("0.0.0.0", kAnswerPort);
    Udp prober;

    prober.SendTo("x", "127.0.0.1", kDiscoveryPort);
    EXPECT_FALSE(administrators.Receive(300)) << "sent to another address of the machine";
    prober.SendTo("x", "10.9.0.1", kDiscoveryPort);
    auto answer = administrators.Receive();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->from, "10.9.0.1");

    // A broadcast reaches both linked interfaces; only the copy that came
    // in on 10.9.0.1 is answered, and the answer leaves from there.
    prober.SendTo("x", "255.255.255.255", kDiscoveryPort);
    int answers = 0;
    while ((answer = administrators.Receive(300))) {
        EXPECT_EQ(answer->from, "10.9.0.1");
        ++answers;
    }
    EXPECT_GE(answers, 1);
}

TEST(Discovery, TheProbeListsEachServiceOncePerAddressAndConnectsTheFirst)
{
    KAVRIN_IN_PRIVATE_NETWORK();
    PrepareLan();
    Responder service("Default");
    FakeDialog dialog;
    ccSocket_Broadcaster broadcaster;
    admin::StartDiscovery(broadcaster, dialog, false);
    const std::string ours = admin::ServerList::AnswerEntry(admin::LocalHostName(), "10.9.0.1");
    ASSERT_TRUE(PumpUntil([&] {
        const auto& e = dialog.servers.Entries();
        return std::find(e.begin(), e.end(), ours) != e.end();
    }));
    ASSERT_EQ(dialog.connected.size(), 1u) << "the first entry only";
    EXPECT_EQ(dialog.connected[0], dialog.servers.Selected());

    // Two services of one name on different machines are two entries, even
    // when one address begins like the other; a repeated answer is none.
    Udp first("127.0.0.1"), second("127.0.0.12");
    const auto before = dialog.servers.Entries().size();
    for (int round = 0; round < 2; ++round) {
        first.SendTo("twin", "127.0.0.1", kAnswerPort);
        second.SendTo("twin", "127.0.0.1", kAnswerPort);
    }
    ASSERT_TRUE(PumpUntil([&] { return dialog.servers.Entries().size() == before + 2; }));
    ThisThreadPump().PauseAndPump(200);
    const auto& entries = dialog.servers.Entries();
    EXPECT_EQ(entries.size(), before + 2);
    EXPECT_NE(std::find(entries.begin(), entries.end(), "twin \\ 127.0.0.1"), entries.end());
    EXPECT_NE(std::find(entries.begin(), entries.end(), "twin \\ 127.0.0.12"), entries.end());
    EXPECT_TRUE(std::is_sorted(entries.begin(), entries.end(), [](const std::string& a, const std::string& b) {
        return strcasecmp(a.c_str(), b.c_str()) < 0;
    }));
    EXPECT_EQ(dialog.connected.size(), 1u);
}

TEST(Discovery, ALocalServiceIsListedAndConnectedFirst)
{
    KAVRIN_IN_PRIVATE_NETWORK();
    PrepareLan();
    Responder service("Default");
    FakeDialog dialog;
    ccSocket_Broadcaster broadcaster;
    admin::StartDiscovery(broadcaster, dialog, true);
    const std::string local = admin::LocalHostName() + " \\ local";
    EXPECT_EQ(dialog.connected, std::vector<std::string>{local});
    ASSERT_TRUE(PumpUntil([&] { return dialog.servers.Entries().size() >= 2; }));
    EXPECT_EQ(dialog.connected.size(), 1u) << "the answer is listed, not connected";
}

// The built service with the fixed ports: found by the probe, it serves an
// administrator over TCP and a reader of its log pipe, replays the backlog
// on the control code, and takes both away when it stops.
TEST(Discovery, TheRunningServiceIsFoundAndServesItsAdministratorsUntilItStops)
{
    KAVRIN_IN_PRIVATE_NETWORK();
    PrepareLan();
    ServiceHome home;
    home.Store(home.BaseConfiguration(PickFreeLoopbackPort()));
    auto options = home.Options();
    options.environment = {"KAVRIN_VIEWER_PORT=22773", "KAVRIN_DISCOVERY_PORT=22772"};
    ServiceProcess service(options);
    const std::string pipe = (home.Home() / admin::kLogPipeName).string();
    // The channel is open once the connection probe, which follows it, is done.
    ASSERT_TRUE(service.WaitForLog(Text(TextId::StartingKavrin), 30000)) << service.Output();
    ASSERT_TRUE(PumpUntil([&] { return ConnectTcp(admin::kViewerPort, "10.9.0.1").IsOpen(); }, 30000))
        << service.Output();

    FakeDialog dialog;
    ccSocket_Broadcaster broadcaster;
    admin::StartDiscovery(broadcaster, dialog, false);
    ASSERT_TRUE(PumpUntil([&] { return !dialog.connected.empty(); }));
    const std::string entry = dialog.connected[0];
    const std::string address = entry.substr(entry.find(" \\ ") + 3);
    EXPECT_EQ(entry.substr(0, entry.find(" \\ ")), admin::LocalHostName());

    RecordingLog remoteLog;
    ccSocket_Telnet remote;
    remote.m_pLog = &remoteLog;
    ASSERT_TRUE(remote.Create());
    ASSERT_TRUE(remote.OpenConnection(address, admin::kViewerPort));
    ASSERT_TRUE(PumpUntil([&] { return !remoteLog.lines.empty(); }));
    EXPECT_EQ(remoteLog.lines[0], "Verbunden mit Kavrin Dienst auf " + admin::LocalHostName() + ", Port 22773.\r\n");
    std::vector<std::string> pieces;
    admin::DownloadConfiguration(remote, pieces, nullptr);
    EXPECT_FALSE(pieces.empty());

    admin::LogPipeReader reader;
    std::string error;
    ASSERT_TRUE(reader.Open(home.Home().string() + "/", &error)) << error;
    RecordingLog localLog;
    const auto count = [](const RecordingLog& log, const std::string& text) {
        return std::count_if(log.lines.begin(), log.lines.end(),
                             [&](const std::string& l) { return l.find(text) != std::string::npos; });
    };
    const std::string starting = Text(TextId::StartingKavrin);
    ASSERT_TRUE(PumpUntil([&] { return reader.ReadAvailable(localLog) && count(localLog, starting) == 1; }));

    // A cycle asked for over TCP is seen by both.
    ASSERT_EQ(remote.TransmitLine("t"), 1);
    const std::string finished = Text(TextId::MailCycleFinished);
    ASSERT_TRUE(PumpUntil([&] { return count(remoteLog, finished) == 1; }, 30000));
    ASSERT_TRUE(PumpUntil([&] { return reader.ReadAvailable(localLog) && count(localLog, finished) == 1; }));

    // The replay code gives the pipe reader the backlog again.
    service.Signal(SIGUSR2);
    ASSERT_TRUE(PumpUntil([&] { return reader.ReadAvailable(localLog) && count(localLog, starting) == 2; }));

    service.Signal(SIGTERM);
    EXPECT_EQ(service.WaitForExit(30000), 0) << service.Output();
    EXPECT_TRUE(PumpUntil([&] { return !reader.ReadAvailable(localLog); }));
    EXPECT_TRUE(PumpUntil([&] { return remote.m_bClosed; }));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(pipe))) << "the pipe goes with the service";
}

} // namespace
} // namespace kavrin::test
