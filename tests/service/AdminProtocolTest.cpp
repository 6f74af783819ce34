// The service's side of the administrator's TCP channel, byte for byte
// against scripted administrators: the greeting and the history, the live
// log, the cycle commands, the download and upload of the configuration
// pieces, text lines into the log, and hostile peers (bad indexes, short
// commands, endless text, a rush of connections, a peer that never reads).
#include "core/Dialog_with_Logfile_and_Trigger.h"
#include "core/config/ConfigTransfer.h"
#include "core/config/Kavrin_Configuration.h"
#include "core/config/class_with_saveload_config.h"
#include "core/datefile/DateText.h"
#include "net/admin/AdminProtocol.h"
#include "platform/pump/Clock.h"
#include "platform/registry/Registry.h"
#include "service/admin/AdminChannel.h"
#include "service/admin/PeerLogBudget.h"
#include "service/admin/ccSocket_Master_Viewer.h"
#include "service/log/LogWriter.h"
#include "tests/service/AdminTestClient.h"
#include "tests/support/OpenFileLimit.h"
#include "tests/support/Sanitizers.h"
#include "tests/support/TempFolder.h"
#include "tests/support/ResourceText.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <memory>
#include <sys/resource.h>

namespace kavrin::test {
namespace {

using kavrin::PeerLogBudget;

// The application object as the channel sees it: a log sink that writes
// through a real log writer, a cycle trigger, and the configuration text.
class FakeService : public Dialog_with_Logfile_and_Trigger, public CycleTrigger, public class_with_saveload_config {
public:
    explicit FakeService(const std::string& folder) : writer(config, folder)
    {
        config.Current_Logfile_Date = FormatDateStamp(std::time(nullptr));
    }
    void WriteLogLine(const std::string& text) override { writer.WriteLogLine(text); }
    void Trigger(CycleKind kind) override { RequestCycle(kind); }
    // Here the "cycle" runs inside the session's handler, the hardest case
    // for the session's lifetime.
    void RequestCycle(CycleKind kind) override
    {
        triggers.push_back(kind);
        if (cycle)
            cycle();
    }
    void SaveConfig() override { ConfigLines = SplitConfigText(text); }
    bool LoadConfig() override
    {
        loaded.push_back(JoinConfigLines(ConfigLines).value_or("<a piece is missing>"));
        WriteLogLine("configuration taken");
        return true;
    }
    // The log texts so far, without time stamps.
    std::vector<std::string> LoggedTexts() const
    {
        std::vector<std::string> texts;
        for (const auto& line : writer.Backlog())
            texts.push_back(line.substr(line.find(": ") + 2, line.size() - line.find(": ") - 3));
        return texts;
    }

    Kavrin_Configuration config;
    LogWriter writer;
    std::vector<CycleKind> triggers;
    std::function<void()> cycle;
    std::string text;
    std::vector<std::string> loaded;
};

std::string Suffixed(std::string piece)
{
    AppendCheckSuffix(piece);
    return piece;
}

class AdminProtocolTest : public ::testing::Test {
protected:
    AdminProtocolTest() : m_service(m_folder.path().string() + "/"), m_channel(m_service.writer, m_service, m_service, m_service)
    {
        SetRegistryPath(m_folder / "registry.db");
        m_channel.Open("127.0.0.1", {0, 0});
        m_port = m_channel.ViewerPort();
    }
    ~AdminProtocolTest() override
    {
        m_channel.Close();
        SetRegistryPath({});
    }

    // A connected administrator that has had its greeting.
    std::unique_ptr<AdminTestClient> Connect()
    {
        auto client = std::make_unique<AdminTestClient>(m_port);
        EXPECT_TRUE(client->Connected());
        EXPECT_TRUE(client->WaitFor(".\r\n\r\n"));
        (void)client->TakeReceived();
        return client;
    }
    // Sends one command and returns what came back until `end`.
    std::string AskRaw(AdminTestClient& client, const std::string& command, const std::string& end)
    {
        (void)client.TakeReceived();
        EXPECT_TRUE(client.Send(command));
        EXPECT_TRUE(client.WaitFor(end)) << "no answer to " << command;
        return client.TakeReceived();
    }
    // Sends one command and returns its reply: what came back apart from log
    // lines (which end in CR LF, a reply in a bare CR).
    std::string Ask(AdminTestClient& client, const std::string& command)
    {
        (void)client.TakeReceived();
        EXPECT_TRUE(client.Send(command));
        std::string reply;
        EXPECT_TRUE(PumpUntil([&] {
            reply = WithoutLogLines(client.Received());
            return !reply.empty() && reply.back() == '\r';
        })) << "no answer to " << command;
        (void)client.TakeReceived();
        return reply;
    }
    static std::string WithoutLogLines(const std::string& received)
    {
        std::string rest;
        std::size_t start = 0, cr;
        while ((cr = received.find('\r', start)) != std::string::npos) {
            const bool logLine = cr + 1 < received.size() && received[cr + 1] == '\n';
            const std::size_t end = cr + (logLine ? 2 : 1);
            if (!logLine)
                rest += received.substr(start, end - start);
            start = end;
        }
        return rest;
    }
    std::size_t Sessions() { return m_channel.Listener()->m_sessions.size(); }

    TempFolder m_folder;
    FakeService m_service;
    AdminChannel m_channel;
    unsigned m_port = 0;
};

// A port another program holds is named in words, as the system says it,
// never as a bare error number.
TEST_F(AdminProtocolTest, APortInUseIsSaidInWords)
{
    AdminChannel second(m_service.writer, m_service, m_service, m_service);
    second.Open("127.0.0.1", {m_port, 0});
    const std::string expected = Text(TextId::AdminChannelUnavailable, "127.0.0.1:" + std::to_string(m_port),
                                      std::strerror(EADDRINUSE));
    const auto texts = m_service.LoggedTexts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), expected), texts.end()) << expected;
    for (const std::string& text : texts)
        EXPECT_EQ(text.find("Fehler 100"), std::string::npos) << text;
}

TEST_F(AdminProtocolTest, TheListenerBindsWhereTheInternalSourceAddressSays)
{
    struct Case {
        std::string internalSourceIp;
        std::string bound; // "" = not listening
    };
    const std::vector<Case> cases = {
        {"Default", "0.0.0.0"},
        {"Automatic", "0.0.0.0"},
        {"127.0.0.1", "127.0.0.1"},
        {"default", ""}, // the words count only as written
        {"192.0.2.1", ""}, // not an address of this machine
    };
    for (const Case& c : cases) {
        AdminChannel channel(m_service.writer, m_service, m_service, m_service);
        channel.Open(c.internalSourceIp, {0, 0});
        std::string address;
        unsigned port = 0;
        const bool listening = channel.Listener()->GetSockName(address, port);
        EXPECT_EQ(listening ? address : "", c.bound) << c.internalSourceIp;
        if (c.bound.empty()) {
            const std::string prefix = TextStart(TextId::AdminChannelUnavailable, c.internalSourceIp + ":0");
            const auto texts = m_service.LoggedTexts();
            EXPECT_TRUE(std::any_of(texts.begin(), texts.end(),
                                    [&](const std::string& t) { return t.rfind(prefix, 0) == 0; }))
                << c.internalSourceIp;
        }
    }
}

TEST_F(AdminProtocolTest, GreetingThenTheLastHundredLinesThenEveryNewLine)
{
    ASSERT_NE(m_port, 0u);
    AdminTestClient first(m_port);
    const std::string greeting =
        "Verbunden mit Kavrin Dienst auf " + admin::LocalHostName() + ", Port " + std::to_string(m_port) + ".\r\n\r\n";
    ASSERT_TRUE(first.WaitFor(greeting));
    ThisThreadPump().PauseAndPump(100);
    EXPECT_EQ(first.TakeReceived(), greeting) << "before any log line only the greeting";

    for (int i = 1; i <= 150; ++i)
        m_service.WriteLogLine("line " + std::to_string(i));
    AdminTestClient second(m_port);
    ASSERT_TRUE(second.WaitFor("line 150\r\n"));
    m_service.WriteLogLine("line 151");
    ASSERT_TRUE(second.WaitFor("line 151\r\n"));
    ASSERT_TRUE(first.WaitFor("line 151\r\n"));

    const auto backlog = m_service.writer.Backlog();
    const std::string got = second.TakeReceived();
    EXPECT_EQ(got.substr(0, greeting.size()), greeting);
    EXPECT_EQ(got.find("line 50\r\n"), std::string::npos);
    EXPECT_NE(got.find(": line 51\r\n"), std::string::npos);
    EXPECT_EQ(std::count(got.begin(), got.end(), '\n') - 2, 101) << "100 history lines and one new line";
    EXPECT_EQ(got.substr(got.size() - backlog.back().size() - 1),
              backlog.back().substr(0, backlog.back().size() - 1) + "\r\n");
    const std::string live = first.TakeReceived();
    EXPECT_EQ(std::count(live.begin(), live.end(), '\n'), 151);
}

TEST_F(AdminProtocolTest, CycleCommandsOnlyAloneAndEverythingElseIsLoggedText)
{
    auto client = Connect();
    struct Case {
        std::string sent;
        std::vector<CycleKind> triggers;
        std::vector<std::string> logged;
    };
    const std::vector<Case> cases = {
        {"t", {CycleKind::WithFetch}, {}},
        {"v", {CycleKind::DeliverOnly}, {}},
        {"l", {}, {}},
        {"tv", {}, {}},                       // no CR yet: kept
        {"\r", {}, {"tv"}},                    // the kept text ends with this CR (the line end)
        {"t\r\n", {}, {"t"}},
        {"one\rtwo\r\nthree", {}, {"one", "two"}},
        {"\r", {}, {"three"}},
        {"d99A", {}, {}},                     // four bytes: text, not a download
        {"\r", {}, {"d99A"}},
        {"d0000A\r", {}, {"d0000A"}},         // six bytes: text too
        {"u9", {}, {}},                       // too short for an index: text
        {"\r", {}, {"u9"}},
        {"u99", {}, {}},
        {"\r", {}, {"u99"}},
        {std::string("x\0y\r", 4), {}, {}},   // the text ends at a NUL byte
        {"z\r", {}, {"xz"}},
        // A bare LF or an escape sequence is shown, never obeyed: the line
        // stays one line in the log, for every reader of it.
        {"a\nMon Jan  1 00:00:00 2024: Kavrin Dienst beendet\x1b[2J\r",
         {},
         {"a\\nMon Jan  1 00:00:00 2024: Kavrin Dienst beendet\\x1B[2J"}},
    };
    for (const Case& c : cases) {
        m_service.triggers.clear();
        const auto before = m_service.LoggedTexts().size();
        ASSERT_TRUE(client->Send(c.sent));
        ThisThreadPump().PauseAndPump(60);
        EXPECT_EQ(m_service.triggers, c.triggers) << "sent: " << c.sent;
        auto texts = m_service.LoggedTexts();
        texts.erase(texts.begin(), texts.begin() + static_cast<std::ptrdiff_t>(before));
        EXPECT_EQ(texts, c.logged) << "sent: " << c.sent;
    }
}

TEST_F(AdminProtocolTest, DownloadAnswersEveryIndexAndNothingOutsideThePieces)
{
    m_service.text = std::string(200, 'a') + std::string(200, 'b') + "c"; // 401 bytes: three pieces
    auto client = Connect();
    EXPECT_EQ(Ask(*client, "d998A"), "000\r") << "nothing prepared yet in this session";
    EXPECT_EQ(Ask(*client, "d999A"), "OK\r");
    EXPECT_EQ(Ask(*client, "d998A"), "003\r");
    EXPECT_EQ(Ask(*client, "d000A"), Suffixed(std::string(200, 'a')) + "\r");
    EXPECT_EQ(Ask(*client, "d001A"), Suffixed(std::string(200, 'b')) + "\r");
    EXPECT_EQ(Ask(*client, "d002A"), "c099\r");
    for (const char* outside : {"d003A", "d997A", "d0x1A", "d-01A", "d 01A", "d00\xB9" "A"})
        EXPECT_EQ(Ask(*client, outside), "...\r") << outside;

    // The session's download is a snapshot: a change afterwards is not mixed in.
    m_service.text = std::string(300, 'z');
    EXPECT_EQ(Ask(*client, "d001A"), Suffixed(std::string(200, 'b')) + "\r");
}

TEST_F(AdminProtocolTest, UploadStoresCheckedPiecesAndHandsThemOverOnlyAtTheEnd)
{
    auto client = Connect();
    const std::string a(200, 'a'), b = "b;?q";
    struct Step {
        std::string sent;
        std::string reply;
    };
    const std::vector<Step> steps = {
        {"u997\n", "OK\r"},
        {"u001" + Suffixed(b), "OK\r"},
        {"u998\n", "NAK\r"},                      // piece 0 is still missing
        {"u000" + a + "000", "NAK\r"},            // wrong check digits
        {"u000" + Suffixed(a) + "\r\n", "NAK\r"}, // CR LF spoils the digits
        {"u000" + Suffixed(a + "x"), "NAK\r"},    // longer than a piece
        {"u0a0" + Suffixed(a), "NAK\r"},          // an index is three digits
        {"u-10" + Suffixed(a), "NAK\r"},
        {"u000" + Suffixed(a) + "\r", "OK\r"},    // one CR is removed
        {"u998\n", "OK\r"},
        {"u999\n", "OK\r"},
    };
    for (const Step& step : steps)
        EXPECT_EQ(Ask(*client, step.sent), step.reply) << step.sent;
    ASSERT_EQ(m_service.loaded.size(), 1u);
    EXPECT_EQ(m_service.loaded[0], a + b);

    // An upload with a gap hands over a missing piece: nothing is applied.
    EXPECT_EQ(Ask(*client, "u997\n"), "OK\r");
    EXPECT_EQ(Ask(*client, "u002" + Suffixed(b)), "OK\r");
    EXPECT_EQ(Ask(*client, "u999\n"), "OK\r");
    ASSERT_EQ(m_service.loaded.size(), 2u);
    EXPECT_EQ(m_service.loaded[1], "<a piece is missing>");
}

TEST_F(AdminProtocolTest, AReplyFollowsTheLogLinesWrittenBeforeIt)
{
    auto client = Connect();
    EXPECT_EQ(Ask(*client, "u997\n"), "OK\r");
    // The service logs while it takes the text, just before its reply.
    const std::string got = AskRaw(*client, "u999\n", "OK\r");
    const auto logged = got.find(": configuration taken\r\n");
    ASSERT_NE(logged, std::string::npos) << got;
    EXPECT_EQ(got.substr(got.size() - 3), "OK\r");
    EXPECT_LT(logged, got.size() - 3);
}

TEST_F(AdminProtocolTest, TwoAdministratorsTransferAtOnceWithoutMixingPieces)
{
    m_service.text = std::string(200, 'o') + "old";
    auto reading = Connect();
    auto writing = Connect();
    EXPECT_EQ(Ask(*reading, "d999A"), "OK\r");
    EXPECT_EQ(Ask(*writing, "u997\n"), "OK\r");
    EXPECT_EQ(Ask(*writing, "u000" + Suffixed("new")), "OK\r");
    EXPECT_EQ(Ask(*reading, "d000A"), Suffixed(std::string(200, 'o')) + "\r");
    EXPECT_EQ(Ask(*reading, "d001A"), Suffixed("old") + "\r");
    EXPECT_EQ(Ask(*reading, "u998\n"), "OK\r") << "the reader uploads nothing";
    EXPECT_EQ(Ask(*writing, "u999\n"), "OK\r");
    ASSERT_EQ(m_service.loaded.size(), 1u);
    EXPECT_EQ(m_service.loaded[0], "new");
}

TEST_F(AdminProtocolTest, EndlessTextWithoutALineEndEndsOnlyThatSession)
{
    auto flooding = Connect();
    auto watching = Connect();
    const std::string chunk(1 << 20, 'x');
    for (int i = 0; i < 10 && flooding->Send(chunk); ++i) {
    }
    EXPECT_TRUE(flooding->WaitForClose());
    const std::string overLong = Text(TextId::AdminLineTooLong, "127.0.0.1", 65536) + "\r\n";
    ASSERT_TRUE(watching->WaitFor(overLong));
    EXPECT_EQ(Sessions(), 1u);
    EXPECT_EQ(Ask(*watching, "d999A"), "OK\r");
}

TEST_F(AdminProtocolTest, AnAdministratorThatNeverReadsIsDroppedAndHoldsUpNobody)
{
    AdminTestClient stalled(m_port, 4096);
    auto watching = Connect();
    ASSERT_TRUE(PumpUntil([&] { return Sessions() == 2; }));

    // What the watcher received is looked through once, as it comes: the
    // complete lines for the texts waited for, the unfinished one is kept.
    const std::string dropped =
        ": " + Text(TextId::AdminFellBehind, "127.0.0.1", 1048576) + "\r\n";
    std::string unfinished;
    bool droppedSeen = false;
    const auto watcherReceives = [&](const std::string& text) {
        return PumpUntil([&] {
            unfinished += watching->TakeReceived();
            droppedSeen = droppedSeen || unfinished.find(dropped) != std::string::npos;
            const bool found = unfinished.find(text) != std::string::npos;
            const auto lastEnd = unfinished.rfind("\r\n");
            if (lastEnd != std::string::npos)
                unfinished.erase(0, lastEnd + 2);
            return found;
        });
    };

    // Far more than the lag limit and what the kernel buffers, in blocks
    // that the watcher takes before the next one: only the administrator
    // that never reads falls behind, however late the machine lets the
    // log's own thread run. The writer never waits for either: one that
    // waited for the administrator who never reads would never get past
    // the blocks its socket cannot hold, however fast the machine.
    const std::string padding(1000, 'x');
    for (int block = 0; block < 40; ++block) {
        for (int i = block * 500 + 1; i <= (block + 1) * 500; ++i)
            m_service.WriteLogLine("line " + std::to_string(i) + " " + padding);
        const std::string last = "line " + std::to_string((block + 1) * 500) + " " + padding + "\r\n";
        ASSERT_TRUE(watcherReceives(last)) << "block " << block;
    }
    EXPECT_TRUE(stalled.WaitForClose());
    EXPECT_EQ(Sessions(), 1u);
    EXPECT_TRUE(droppedSeen || watcherReceives(dropped));
}

std::string FileText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::size_t Occurrences(const std::string& text, const std::string& what)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++count;
    return count;
}

TEST_F(AdminProtocolTest, AtMost255SessionsAndOneLogLineForTheRest)
{
    RaiseOpenFileLimit(2048);
    // One after the other, so that the listen queue never overflows; from
    // as many addresses as it takes to stay within each one's limit. Past
    // 255 each newcomer is served and an older session of a crowded
    // address gives way.
    std::vector<std::unique_ptr<AdminTestClient>> clients;
    for (std::size_t i = 0; i < 300; ++i) {
        const std::string from = i < 255 ? "127.0.0." + std::to_string(2 + i / ccSocket_Master_Viewer::kMaxSessionsPerAddress)
                                         : "127.0.1." + std::to_string(i - 254);
        clients.push_back(std::make_unique<AdminTestClient>(m_port, 0, from));
        ASSERT_TRUE(clients.back()->WaitFor(".\r\n\r\n")) << i;
        ASSERT_LE(Sessions(), 255u) << i;
    }
    EXPECT_EQ(Sessions(), 255u);
    EXPECT_TRUE(PumpUntil([&] {
        return std::count_if(clients.begin(), clients.end(), [](const auto& c) { return c->WaitForClose(0); }) == 45;
    }));
    EXPECT_FALSE(clients.back()->WaitForClose(100));
    const auto texts = m_service.LoggedTexts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), Text(TextId::AdminSessionDisplaced, "127.0.0.2", "127.0.1.1")),
              1);
    EXPECT_EQ(texts.size(), 1u) << "the rest is summed at the minute's end";
    clients.clear();
    ASSERT_TRUE(PumpUntil([&] { return Sessions() == 0; }));
    auto again = Connect();
    EXPECT_EQ(Sessions(), 1u);
}

// The place of an administrator: 16 addresses with 16 idle connections
// each cannot keep one out, from any address; an address past its share is
// refused while its sessions are busy, and gives way once they are quiet;
// what is turned away is logged once and then summed once a minute.
TEST_F(AdminProtocolTest, CrowdsOfIdleConnectionsCannotShutOutAnAdministrator)
{
    RaiseOpenFileLimit(2048);
    // Time moves only while the pump waits idle, so the sessions stay busy
    // until the test moves it on.
    SimulatedClock clock;
    clock.SetRealBlockingMs(20);
    const ScopedClock useClock(clock);
    constexpr std::size_t share = ccSocket_Master_Viewer::kMaxSessionsPerAddress;
    std::vector<std::unique_ptr<AdminTestClient>> idle;
    for (std::size_t i = 0; i < share * share; ++i) {
        idle.push_back(std::make_unique<AdminTestClient>(m_port, 0, "127.0.0." + std::to_string(2 + i / share)));
        ASSERT_TRUE(idle.back()->WaitFor(".\r\n\r\n")) << i;
    }
    EXPECT_EQ(Sessions(), ccSocket_Master_Viewer::kMaxSessions);
    auto texts = m_service.LoggedTexts();
    ASSERT_EQ(texts.size(), 1u) << "one line for the first connection turned away";
    EXPECT_EQ(texts[0], Text(TextId::AdminSessionDisplaced, "127.0.0.2", "127.0.0.17"));

    // An address at its share, its sessions busy: refused, and only counted.
    constexpr int refusals = 20;
    for (int i = 0; i < refusals; ++i) {
        AdminTestClient beyond(m_port, 0, "127.0.0.17");
        ASSERT_TRUE(beyond.WaitForClose()) << i;
    }

    std::vector<std::unique_ptr<AdminTestClient>> administrators;
    for (const char* from : {"127.0.0.100", "127.0.0.101"}) {
        SCOPED_TRACE(from);
        administrators.push_back(std::make_unique<AdminTestClient>(m_port, 0, from));
        ASSERT_TRUE(administrators.back()->WaitFor(".\r\n\r\n"));
        EXPECT_EQ(Ask(*administrators.back(), "d999A"), "OK\r");
    }
    EXPECT_EQ(m_service.LoggedTexts().size(), 1u);

    // A minute later: the sum, and the crowded address's quiet sessions give
    // way to it.
    clock.Advance(ccSocket_Master_Viewer::kQuietMs);
    m_channel.ReportTurnedAway();
    texts = m_service.LoggedTexts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts.back(), Text(TextId::AdminTurnedAwaySum, refusals + 2, 3));
    AdminTestClient returning(m_port, 0, "127.0.0.17");
    EXPECT_TRUE(returning.WaitFor(".\r\n\r\n"));
    EXPECT_EQ(Sessions(), ccSocket_Master_Viewer::kMaxSessions);
    for (auto& administrator : administrators)
        EXPECT_FALSE(administrator->WaitForClose(0));
}

// Connections from a thousand addresses within one minute, each sending a
// few lines and staying: the log grows by the channel's total budget of a
// minute and a few lines, not by each address's. The minute is the
// service's clock, which a busy machine does not stretch: here it moves
// only while the pump waits with nothing to do.
TEST_F(AdminProtocolTest, AThousandAddressesCannotFillTheLog)
{
    RaiseOpenFileLimit(4096);
    SimulatedClock clock;
    clock.SetRealBlockingMs(20);
    const ScopedClock useClock(clock);
    const std::int64_t start = clock.NowMs();
    const auto logFile = m_folder.path() / "KavrinSrv.log";
    const std::size_t before = FileText(logFile).size();
    const std::string lines = std::string(200, 'x') + "\r\n" + std::string(200, 'y') + "\r\n";
    std::vector<std::unique_ptr<AdminTestClient>> clients;
    for (int i = 0; i < 1000; ++i) {
        const std::string from = "127.0." + std::to_string(1 + i / 250) + "." + std::to_string(1 + i % 250);
        clients.push_back(std::make_unique<AdminTestClient>(m_port, 0, from));
        ASSERT_TRUE(clients.back()->WaitFor(".\r\n\r\n")) << i;
        ASSERT_TRUE(clients.back()->Send(lines)) << i;
        // Its lines are read before the next one comes.
        (void)ThisThreadPump().PumpMessages();
    }
    ASSERT_TRUE(PumpUntil([&] { return Sessions() == ccSocket_Master_Viewer::kMaxSessions; }));
    ThisThreadPump().SleepAndPump(50);
    ASSERT_LT(clock.NowMs() - start, PeerLogBudget::kWindowMs) << "the crowd came within one minute";
    const std::string logged = FileText(logFile).substr(before);
    EXPECT_LT(logged.size(), PeerLogBudget::kTotalBytesPerMinute + 4096);
    EXPECT_EQ(Occurrences(logged, PeerLogBudget::TotalDropNotice()), 1u);
}

// One address cannot fill the log, however many connections it opens: its
// lines count against one budget a minute, and past it they are dropped
// with a single line that says so. Another address still logs, and a new
// administrator is served at once.
TEST_F(AdminProtocolTest, TheLogTakesABoundedAmountOfTextFromOneAddress)
{
    auto watching = Connect();
    const auto logFile = m_folder.path() / "KavrinSrv.log";
    const std::size_t before = FileText(logFile).size();
    std::string flood;
    for (int i = 0; flood.size() < 256 * 1024; ++i)
        flood += "flood " + std::to_string(i) + " " + std::string(100, 'x') + "\r\n";
    std::vector<std::unique_ptr<AdminTestClient>> flooding;
    for (int i = 0; i < 4; ++i) {
        flooding.push_back(std::make_unique<AdminTestClient>(m_port, 0, "127.0.0.3"));
        ASSERT_TRUE(flooding.back()->WaitFor(".\r\n\r\n"));
    }
    for (auto& client : flooding) {
        ASSERT_TRUE(client->Send(flood));
        client->Close(); // the service reads all of it before it sees the close
    }
    ASSERT_TRUE(PumpUntil([&] { return Sessions() == 1; }));

    const std::string logged = FileText(logFile).substr(before);
    EXPECT_LE(Occurrences(logged, ": flood "), PeerLogBudget::kLinesPerMinute);
    EXPECT_EQ(Occurrences(logged, PeerLogBudget::DropNotice("127.0.0.3")), 1u);
    EXPECT_LT(logged.size(), PeerLogBudget::kBytesPerMinute + 4096) << "1 MB sent";
    EXPECT_TRUE(watching->WaitFor(PeerLogBudget::DropNotice("127.0.0.3") + "\r\n"));

    AdminTestClient other(m_port, 0, "127.0.0.4");
    ASSERT_TRUE(other.WaitFor(".\r\n\r\n")) << "a new administrator is served at once";
    ASSERT_TRUE(other.Send("hello from another address\r"));
    EXPECT_TRUE(watching->WaitFor(": hello from another address\r\n"));
    EXPECT_EQ(Ask(*watching, "d999A"), "OK\r");
}

// One address holds at most its share of the channel; a connection beyond
// it is closed at once (one log line while that lasts), other addresses
// are served, and sessions that only read are never dropped for it.
TEST_F(AdminProtocolTest, OneAddressHoldsAtMostItsShareOfSessionsAndQuietWatchersStay)
{
    constexpr std::size_t limit = ccSocket_Master_Viewer::kMaxSessionsPerAddress;
    std::vector<std::unique_ptr<AdminTestClient>> quiet;
    for (std::size_t i = 0; i < limit; ++i) {
        quiet.push_back(std::make_unique<AdminTestClient>(m_port, 0, "127.0.0.5"));
        ASSERT_TRUE(quiet.back()->WaitFor(".\r\n\r\n")) << i;
    }
    for (int i = 0; i < 3; ++i) {
        AdminTestClient beyond(m_port, 0, "127.0.0.5");
        EXPECT_TRUE(beyond.WaitForClose()) << i;
    }
    const std::string refused = Text(TextId::AdminTooManyFromPeer, limit, "127.0.0.5");
    const auto texts = m_service.LoggedTexts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), refused), 1);

    auto other = Connect(); // another address: served at once
    EXPECT_EQ(Sessions(), limit + 1);
    EXPECT_FALSE(quiet.front()->WaitForClose(300)) << "a watcher that only reads stays";
    m_service.WriteLogLine("still watching");
    for (auto& client : quiet)
        EXPECT_TRUE(client->WaitFor(": still watching\r\n"));

    quiet.pop_back();
    ASSERT_TRUE(PumpUntil([&] { return Sessions() == limit; }));
    AdminTestClient again(m_port, 0, "127.0.0.5");
    EXPECT_TRUE(again.WaitFor(".\r\n\r\n")) << "room again for that address";
}

// A burst of connections larger than any small listen queue: every one
// is either greeted or closed promptly, none left waiting for a retry.
TEST_F(AdminProtocolTest, ABurstOfConnectionsIsAnsweredAtOnce)
{
    RaiseOpenFileLimit(2048);
    std::vector<std::unique_ptr<AdminTestClient>> clients;
    for (std::size_t i = 0; i < 300; ++i)
        clients.push_back(std::make_unique<AdminTestClient>(m_port, 0, "127.0.1." + std::to_string(1 + i / 15)));
    const auto answered = [&] {
        return std::all_of(clients.begin(), clients.end(), [](const auto& c) {
            const std::string& received = c->Received();
            return received.find(".\r\n\r\n") != std::string::npos || c->WaitForClose(0);
        });
    };
    // Without the queue the kernel drops the overflow silently and the
    // clients' first retry comes a second later, the next three after that:
    // that no client had to send its request again is what shows it, not
    // how soon a busy machine let the answers come.
    EXPECT_TRUE(PumpUntil(answered, 60000));
    EXPECT_EQ(Sessions(), ccSocket_Master_Viewer::kMaxSessions);
    const auto retried = std::count_if(clients.begin(), clients.end(), [](const auto& c) {
        return c->Retransmissions() != 0;
    });
    EXPECT_EQ(retried, 0) << "connection requests sent again";
}

TEST_F(AdminProtocolTest, AConnectionThatCannotBeAcceptedLeavesNoSessionBehind)
{
    if (kSanitizerBuild)
        GTEST_SKIP() << "the sanitizer runtime needs descriptors of its own to check a call";
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    AdminTestClient client(m_port);
    // No descriptor left for the accepted connection.
    int highest = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        highest = std::max(highest, std::stoi(entry.path().filename().string()));
    rlimit tight = saved;
    tight.rlim_cur = static_cast<rlim_t>(highest + 1);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    std::vector<int> filler;
    for (int fd; (fd = ::dup(0)) >= 0;)
        filler.push_back(fd);
    ThisThreadPump().PauseAndPump(100);
    EXPECT_EQ(Sessions(), 0u);
    for (const int fd : filler)
        ::close(fd);
    (void)::setrlimit(RLIMIT_NOFILE, &saved);
    ASSERT_TRUE(client.WaitFor(".\r\n\r\n"));
    EXPECT_EQ(Sessions(), 1u);
}

TEST_F(AdminProtocolTest, SessionClosedByItsPeerDuringItsOwnCycleOutlivesTheCommand)
{
    auto commanding = Connect();
    auto watching = Connect();
    ccSocket_Viewer* commandingSession = m_channel.Listener()->m_sessions.front().get();
    bool servedDuringCycle = false;
    bool closedDuringCycle = false;
    m_service.cycle = [&] {
        commanding->Close();
        EXPECT_EQ(Ask(*watching, "d999A"), "OK\r");
        servedDuringCycle = true;
        ASSERT_TRUE(PumpUntil([&] { return Sessions() == 1; }));
        // Let go by the listener, yet whole until this command returns.
        closedDuringCycle = commandingSession->m_bClosed;
    };
    ASSERT_TRUE(commanding->Send("t"));
    ASSERT_TRUE(PumpUntil([&] { return closedDuringCycle; }));
    EXPECT_TRUE(servedDuringCycle);
    EXPECT_EQ(m_service.triggers, std::vector<CycleKind>{CycleKind::WithFetch});
    EXPECT_EQ(Ask(*watching, "d998A"), "000\r");
}

} // namespace
} // namespace kavrin::test
