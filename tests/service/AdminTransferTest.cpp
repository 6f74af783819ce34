// The administrator's side of the TCP channel against the real service in
// this process: a whole configuration downloaded, changed and uploaded
// arrives byte for byte in the service's registry; and the client's own
// rules against a scripted service: replies paired with requests while log
// lines and stray answers are in the stream, retries of a spoilt piece, a
// text too large to number, a service that lost a piece, and a service that
// floods the connection.
#include "core/config/ConfigTable.h"
#include "core/config/ConfigText.h"
#include "core/config/ConfigTransfer.h"
#include "core/FormatResourceMessage.h"
#include "core/ccException.h"
#include "core/registry/RegistryValueFunctions.h"
#include "net/admin/ConfigTransferClient.h"
#include "net/admin/ccSocket_Telnet.h"
#include "platform/registry/Registry.h"
#include "service/admin/ccSocket_Master_Viewer.h"
#include "service/app/CKavrinSrvApp.h"
#include "tests/net/NetTestSupport.h"
#include "tests/platform/RegistryTestFolder.h"
#include "tests/service/ServiceTestSupport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ConfigFixtures.h"
#include "tests/support/FakeDialer.h"
#include "tests/support/RecordingLog.h"
#include "tests/support/ResourceText.h"
#include "tests/support/ScriptedLineServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <grp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kavrin::test {
namespace {

namespace fs = std::filesystem;
using Script = ScriptedLineServer::Script;
using Session = ScriptedLineServer::Session;

// Drives configuration uploads and downloads over a loopback socket and judges them by what they
// leave behind: the settings in force, the registry, the service's log and the Reason of the
// ccException a failed transfer throws. In the fixture's tests client and service share one
// process, so registry path, environment and working directory are common to both, and a test that
// waits has to pump or the service cannot answer. A second local user is played by a forked child.
// The AdminClient tests put a ScriptedLineServer in the service's place; its steps consume the
// client's bytes in a fixed order, which pins down the commands themselves.
std::string Suffixed(std::string piece)
{
    AppendCheckSuffix(piece);
    return piece;
}

// A connected administrator whose live log goes to `log`.
std::unique_ptr<ccSocket_Telnet> ConnectAdmin(RecordingLog& log, unsigned port)
{
    // The log is attached before the connection is opened, so the greeting already lands in it.
    // The client keeps only a pointer: `log` must outlive it, which the tests ensure by declaring
    // the log first. On return the greeting may still be under way, so a test that counts log
    // lines pumps for it first.
    auto client = std::make_unique<ccSocket_Telnet>();
    client->m_pLog = &log;
    EXPECT_TRUE(client->Create());
    EXPECT_TRUE(client->OpenConnection("127.0.0.1", port));
    return client;
}

class AdminTransferTest : public ::testing::Test {
protected:
    // Environment, stored configuration and registry path have to be in place before StartService,
    // which runs on them. The members are constructed before this body, so the fake dialer is
    // installed by the time the application object is made.
    AdminTransferTest()
    {
        m_previous = fs::current_path();
        ::setenv("KAVRIN_HOME", m_home.Home().c_str(), 1);
        ::setenv("KAVRIN_VIEWER_PORT", "0", 1);
        ::setenv("KAVRIN_DISCOVERY_PORT", "0", 1);
        m_home.Store(m_home.BaseConfiguration(PickFreeLoopbackPort()));
        SetRegistryPath(m_home.Registry().string());
        m_app = std::make_unique<CKavrinSrvApp>();
        std::string error;
        // A failed start is only recorded here, because a constructor cannot end the test. Each
        // test therefore begins by asserting m_started.
        m_started = m_app->StartService(error);
        EXPECT_TRUE(m_started) << error;
    }
    // Undoes the constructor in reverse. The application goes first, while its registry path, home
    // folder and fake dialer still exist. Path, environment and working directory belong to the
    // whole process and would otherwise leak into the next test.
    ~AdminTransferTest() override
    {
        if (m_started)
            m_app->StopService();
        m_app.reset();
        SetRegistryPath({});
        for (const char* name : {"KAVRIN_HOME", "KAVRIN_VIEWER_PORT", "KAVRIN_DISCOVERY_PORT"})
            ::unsetenv(name);
        fs::current_path(m_previous);
    }

    // Declaration order matters: members are destroyed from the bottom up, so the home folder and
    // the dialer outlast the application.
    ServiceHome m_home;
    fs::path m_previous;
    FakeDialerInstalled m_dialer;
    std::unique_ptr<CKavrinSrvApp> m_app;
    bool m_started = false;
};

TEST_F(AdminTransferTest, AWholeConfigurationDownloadedChangedAndUploadedLandsByteForByteInTheRegistry)
{
    ASSERT_TRUE(m_started);
    RecordingLog log;
    auto admin = ConnectAdmin(log, m_app->Admin().ViewerPort());
    // The greeting is awaited first, so that it is not still in the stream when the transfer
    // begins.
    ASSERT_TRUE(PumpUntil([&] { return !log.lines.empty(); })) << "the greeting";

    std::vector<std::string> pieces;
    std::vector<std::string> shown;
    // Each progress report becomes one string, text and percentage, so the first and last can be
    // compared as a whole, e.g. "Konfiguration empfangen. 100".
    admin::DownloadConfiguration(*admin, pieces, [&](const std::string& text, int percent) {
        shown.push_back(text + " " + std::to_string(percent));
    });
    EXPECT_TRUE(admin->m_bForward) << "the live log is back";
    ASSERT_EQ(JoinConfigLines(pieces), BuildConfigText(m_app->Config())) << "the service's whole text";
    EXPECT_EQ(shown.front(), "Verbindung zum Kavrin Dienst... 0");
    EXPECT_EQ(shown.back(), "Konfiguration empfangen. 100");

    // The RAS entries come out of the downloaded text beside the configuration. They are not part
    // of `edited`, so they must be handed to BuildConfigText again, both for the upload and for
    // the comparison after it.
    Kavrin_Configuration edited;
    std::vector<std::string> rasEntries;
    ASSERT_TRUE(LoadConfigPiecesForAdmin(pieces, edited, rasEntries));
    // Every setting changed, passwords, escapes and UTF-8 included; the
    // service keeps listening where it did.
    PopulateEverything(edited, 3);
    edited.Internal_source_IP = "Default";
    const std::string text = BuildConfigText(edited, rasEntries);
    const auto upload = SplitConfigText(text);
    // Makes sure the text really spans many numbered pieces; a text of one or two would prove
    // little about their order.
    ASSERT_GT(upload.size(), 10u);
    shown.clear();
    admin::UploadConfiguration(*admin, upload, [&](const std::string& t, int percent) {
        shown.push_back(t + " " + std::to_string(percent));
    });
    EXPECT_EQ(shown.back(), "Kavrin Konfiguration wird gesendet... 100");
    EXPECT_EQ(BuildConfigText(m_app->Config(), rasEntries), text) << "applied at once: the service is idle";

    // The service's registry holds exactly what saving that text gives.
    const auto actual = DumpRegistry("Kavrin");
    // The reference is saved through the same process-wide registry path that the service uses. So
    // the service's registry is dumped before the switch, and the path is set back before anything
    // else runs.
    SetRegistryPath((m_home.Root() / "reference.db").string());
    Kavrin_Configuration reference;
    ASSERT_TRUE(ParseConfigText(reference, text));
    ASSERT_TRUE(reference.SaveToRegistry());
    const auto expected = DumpRegistry("Kavrin");
    SetRegistryPath(m_home.Registry().string());
    // Guards the loop below, which would pass without checking anything if the reference dump were
    // empty.
    ASSERT_GT(expected.size(), 200u);
    // The comparison runs one way: every value of the reference must be in the service's registry
    // and equal, while additional values there are not reported.
    for (const auto& [name, value] : expected) {
        const auto it = actual.find(name);
        ASSERT_NE(it, actual.end()) << name;
        if (name != "\\General|Current_Logfile_Date") { // the log writer's own
            EXPECT_EQ(it->second, value) << name;
        }
    }
}

TEST_F(AdminTransferTest, AnUploadTheRegistryRefusesIsAnsweredAsFailedLoggedAndNotInForce)
{
    ASSERT_TRUE(m_started);
    RecordingLog log;
    auto admin = ConnectAdmin(log, m_app->Admin().ViewerPort());
    ASSERT_TRUE(PumpUntil([&] { return !log.lines.empty(); })) << "the greeting";
    // Text and postmaster are noted before the upload, since they are what must still be in force
    // after the refusal.
    const std::string stored = BuildConfigText(m_app->Config());
    const std::string storedPostmaster = m_app->Config().Postmaster;
    Kavrin_Configuration edited = m_app->Config();
    edited.Postmaster = "neu@firma.test";
    const auto upload = SplitConfigText(BuildConfigText(edited));
    // From here a save fails in the database itself, not in the parser: the uploaded text is
    // valid, so the refusal can only come from storing it.
    ASSERT_TRUE(ReopenRegistryReadOnly(m_home.Registry()));

    std::string refusal;
    try {
        admin::UploadConfiguration(*admin, upload, nullptr);
        ADD_FAILURE() << "the administrator was told the upload was taken";
    } catch (const ccException& e) {
        refusal = e.Reason;
    }
    EXPECT_EQ(BuildConfigText(m_app->Config()), stored) << "the settings in force are those stored";
    EXPECT_EQ(GetRegistryString("Kavrin", "SMTP", "Postmaster", "<missing>"), storedPostmaster);
    // Only the wording in front of "()" is searched for. What the log has inside the brackets is
    // the database's own reason, which is checked separately by looking for "readonly".
    const std::string worded =
        FormatResourceMessage(TextId::ConfigUploadNotSaved, m_home.Registry().string(), "");
    const auto backlog = m_app->Log().Backlog();
    const auto said = std::find_if(backlog.begin(), backlog.end(), [&](const std::string& line) {
        return line.find(worded.substr(0, worded.find("()"))) != std::string::npos;
    });
    ASSERT_NE(said, backlog.end()) << "the log says why";
    EXPECT_NE(said->find("readonly"), std::string::npos) << *said;
    // The administrator reads the log's own line.
    const std::string logged = said->substr(said->find(worded.substr(0, worded.find("()"))));
    // The log line carries a prefix and a line end that the exception's text lacks. The prefix was
    // dropped by starting at the wording; here the end goes: for "abc\r\n" the last other
    // character is at 2, so 2 + 1 = 3 characters stay.
    EXPECT_EQ(refusal, FormatResourceMessage(TextId::AdminConfigNotTaken, logged.substr(0, logged.find_last_not_of("\r\n") + 1)));

    // Once the registry takes it again, the same upload is in force.
    ReopenRegistryWritable(m_home.Registry());
    // No result is checked here because a refused upload throws, and that would fail the test. It
    // reuses the very pieces refused above, on the same connection.
    admin::UploadConfiguration(*admin, upload, nullptr);
    EXPECT_EQ(m_app->Config().Postmaster, "neu@firma.test");
    EXPECT_EQ(GetRegistryString("Kavrin", "SMTP", "Postmaster", "<missing>"), "neu@firma.test");
}

TEST_F(AdminTransferTest, AnUploadTheServiceCannotReadIsRefusedWithItsReasonLoggedAndChangesNothing)
{
    ASSERT_TRUE(m_started);
    RecordingLog log;
    auto admin = ConnectAdmin(log, m_app->Admin().ViewerPort());
    ASSERT_TRUE(PumpUntil([&] { return !log.lines.empty(); })) << "the greeting";
    const std::string stored = BuildConfigText(m_app->Config());
    // The changed postmaster is the marker: if any of the refused texts were applied or stored,
    // this address would show up in the settings or in the registry.
    Kavrin_Configuration edited = m_app->Config();
    edited.Postmaster = "neu@firma.test";
    const std::string text = BuildConfigText(edited);
    const std::string version = std::to_string(config::kConfigTextVersion);
    ASSERT_TRUE(text.starts_with(version + ";"));
    // The body keeps its leading ";", so another version number can simply be put in front: "-1" +
    // ";..." is a complete text that differs in its version alone.
    const std::string body = text.substr(version.size());
    std::vector<std::string> cut = SplitConfigText(text);
    ASSERT_GT(cut.size(), 2u);
    cut.pop_back(); // ends at a piece boundary, before its last tokens
    // The refusal names the number of characters that arrived, so the expected size is that of the
    // shortened text joined again, not of the whole one.
    const std::size_t cutSize = JoinConfigLines(cut)->size();

    const struct {
        const char* what;
        std::vector<std::string> pieces;
        std::string reason;
    } cases[] = {
        {"a newer version", SplitConfigText(std::to_string(config::kConfigTextVersion + 1) + body),
         FormatResourceMessage(TextId::ConfigUploadNewer, config::kConfigTextVersion + 1, config::kConfigTextVersion)},
        {"cut at a piece boundary", cut, FormatResourceMessage(TextId::ConfigUploadCut, static_cast<int>(cutSize))},
        {"empty", {}, FormatResourceMessage(TextId::ConfigUploadEmpty)},
        {"a negative version", SplitConfigText("-1" + body), FormatResourceMessage(TextId::ConfigUploadUnreadable)},
    };
    // All cases use one connection and one growing log. Each has a reason of its own, so a count
    // of exactly one holds for the later cases too, and it also catches a reason logged twice.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            admin::UploadConfiguration(*admin, c.pieces, nullptr);
            ADD_FAILURE() << "the administrator was told the upload was taken";
        } catch (const ccException& e) {
            EXPECT_EQ(e.Reason, FormatResourceMessage(TextId::AdminConfigNotTaken, c.reason));
        }
        // The live log has to be switched on again on the failure path as well, not just after a
        // successful transfer.
        EXPECT_TRUE(admin->m_bForward);
        const auto backlog = m_app->Log().Backlog();
        EXPECT_EQ(std::count_if(backlog.begin(), backlog.end(),
                                [&](const std::string& line) { return line.find(c.reason) != std::string::npos; }),
                  1)
            << "one log line says why";
        EXPECT_EQ(BuildConfigText(m_app->Config()), stored);
        EXPECT_NE(GetRegistryString("Kavrin", "SMTP", "Postmaster", "<missing>"), "neu@firma.test");
    }
    // The same channel still takes a whole text.
    admin::UploadConfiguration(*admin, SplitConfigText(text), nullptr);
    EXPECT_EQ(m_app->Config().Postmaster, "neu@firma.test");
}

// Another local user's process holding `count` connections to the channel
// on 127.0.0.1, each speaking (the keep-alive) five times a second, so none
// is ever quiet. Stopped with the object.
class BusyLocalUser {
public:
    // Two pipes link the processes: the child writes one byte to `ready` once all its connections
    // are greeted, and sees the end of `stop` when it is to leave. `count` must not exceed 64, the
    // size of the child's socket array.
    BusyLocalUser(unsigned port, int count)
    {
        int ready[2], stop[2];
        EXPECT_EQ(::pipe(ready), 0);
        EXPECT_EQ(::pipe(stop), 0);
        m_pid = ::fork();
        if (m_pid == 0) {
            // The child keeps only its own ends: the stop comes as the
            // end of the pipe once the parent's end is closed.
            ::close(ready[0]);
            ::close(stop[1]);
            Run(port, count, ready[1], stop[0]); // never returns
        }
        ::close(ready[1]);
        ::close(stop[0]);
        // The parent has just closed its copies of the child's ends. If it kept the writing end of
        // `ready`, a child that died would never show as the end of that pipe.
        m_stop = stop[1];
        m_ready = ready[0];
    }
    // The stop pipe must be closed before waiting, since its end is what makes the child exit; the
    // other way round waitpid would block for good. A child forked for a later object has
    // inherited this writing end too, so later objects must be destroyed first, as local variables
    // are.
    ~BusyLocalUser()
    {
        ::close(m_ready);
        ::close(m_stop);
        int status = 0;
        // After a failed fork m_pid is -1, which waitpid would take to mean any child of this
        // process.
        if (m_pid > 0)
            (void)::waitpid(m_pid, &status, 0);
    }
    BusyLocalUser(const BusyLocalUser&) = delete;
    BusyLocalUser& operator=(const BusyLocalUser&) = delete;

    // Whether every connection was greeted; the service in this process
    // is served while the other user connects.
    [[nodiscard]] bool Connected()
    {
        // The poll does not wait, so the pump keeps running and the service can greet the child.
        // It also returns 1 when the child has exited and its end is closed; the read then gives 0
        // bytes and the answer is false. The byte is consumed, so this can be asked only once per
        // object.
        pollfd ready{m_ready, POLLIN, 0};
        if (!PumpUntil([&] { return ::poll(&ready, 1, 0) == 1; }))
            return false;
        char byte = 0;
        return ::read(m_ready, &byte, 1) == 1 && byte == 'y';
    }

private:
    // The child: system calls only, the parent has threads.
    [[noreturn]] static void Run(unsigned port, int count, int ready, int stop)
    {
        constexpr uid_t kNobody = 65534;
        // The groups are dropped before the user id, because after setuid the process may no
        // longer change them. The child leaves through _exit throughout, so the exit handlers and
        // buffered output copied from the parent do not run a second time.
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
            ::_exit(1);
        sockaddr_in service{};
        service.sin_family = AF_INET;
        service.sin_port = htons(static_cast<std::uint16_t>(port));
        service.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int fds[64];
        char buffer[4096];
        // The sockets block: each connection waits for its greeting before the next is opened,
        // which works only while the parent pumps. One refusal ends the child, and with it all its
        // connections, before it reports ready.
        for (int i = 0; i < count; ++i) {
            fds[i] = ::socket(AF_INET, SOCK_STREAM, 0);
            if (fds[i] < 0 || ::connect(fds[i], reinterpret_cast<sockaddr*>(&service), sizeof service) != 0)
                ::_exit(2);
            // The greeting ends in a blank line; a refused one is closed.
            if (::recv(fds[i], buffer, sizeof buffer, 0) <= 0)
                ::_exit(3);
        }
        (void)!::write(ready, "y", 1);
        pollfd waitForStop{stop, POLLIN, 0};
        // poll returns 0 after 200 ms without an event, which gives five rounds a second. The
        // closed stop pipe makes it return 1 at once and ends the loop.
        while (::poll(&waitForStop, 1, 200) == 0) {
            for (int i = 0; i < count; ++i) {
                (void)::send(fds[i], "l", 1, MSG_NOSIGNAL);
                // Reads away whatever the service has sent, so that it does not pile up unread; on
                // an empty socket recv returns -1 and the loop ends.
                while (::recv(fds[i], buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
                }
            }
        }
        ::_exit(0);
    }

    pid_t m_pid = -1;
    int m_ready = -1;
    int m_stop = -1;
};

// A local administrator of the service's group (here root, as the service)
// saves the configuration through the channel while another local user
// keeps a full share of busy connections open on the same loopback
// address: the operating system tells the two apart.
TEST_F(AdminTransferTest, ALocalAdministratorGetsInAndSavesWhateverAnotherLocalUserHolds)
{
    ASSERT_TRUE(m_started);
    // The child needs root to change its user id; without it both sides would be the same user and
    // the test would show nothing.
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can connect as another user";
    const unsigned port = m_app->Admin().ViewerPort();
    // The share is filled before the administrator connects; connecting first would not show that
    // he gets in despite it.
    BusyLocalUser other(port, static_cast<int>(ccSocket_Master_Viewer::kMaxSessionsPerAddress));
    ASSERT_TRUE(other.Connected());

    RecordingLog log;
    auto admin = ConnectAdmin(log, port);
    ASSERT_TRUE(PumpUntil([&] { return !log.lines.empty(); })) << "the greeting";
    Kavrin_Configuration edited = m_app->Config();
    edited.Postmaster = "lokal@firma.test";
    admin::UploadConfiguration(*admin, SplitConfigText(BuildConfigText(edited)), nullptr);
    EXPECT_EQ(m_app->Config().Postmaster, "lokal@firma.test");
    EXPECT_EQ(GetRegistryString("Kavrin", "SMTP", "Postmaster", "<missing>"), "lokal@firma.test");

    // The other user's share still holds for him.
    BusyLocalUser more(port, 1);
    // One connection beyond the full share: it is closed instead of greeted, so the child exits
    // without writing its byte.
    EXPECT_FALSE(more.Connected());
}

// A scripted service's step: reads exactly `command` (the client sends no
// line end) and answers with `reply`.
ScriptedLineServer::Step Answer(std::string command, std::string reply)
{
    // The step runs later, when the server reaches it, so it owns both strings. It reads by
    // length, as there is no line end to wait for: five bytes for "d999A". A mismatch is noted
    // with Fail, and the tests look at Failures() at the end.
    return [command = std::move(command), reply = std::move(reply)](Session& s) {
        const auto got = s.ReadBytes(command.size());
        if (got != command) {
            s.Fail("expected " + command + ", got " + got.value_or("<nothing>"));
            return false;
        }
        return s.Send(reply);
    };
}

// Two line ends, so the client logs two lines: the text and a blank one.
constexpr const char* kGreeting = "Verbunden mit Kavrin Dienst auf host, Port 22773.\r\n\r\n";
constexpr const char* kLogLine = "Mon Mar  4 10:00:30 2024: Mail Zyklus startet\r\n";

TEST(AdminClient, RepliesArePairedWithTheirRequestsWhateverElseIsInTheStream)
{
    // The first piece is a long one, the second is short and holds punctuation that must come
    // through unchanged.
    const std::string first(200, 'a'), second = "b;?q";
    ScriptedLineServer service(Script()
                                   .Send(kGreeting)
                                   .Then(Answer("d999A", std::string(kLogLine) + "OK\r"))
                                   // The same answer twice, and a log line
                                   // that ends in a bare CR.
                                   .Then(Answer("d998A", "002\r002\rMon Mar  4 10:00:31 2024: x\r\r\n"))
                                   // A spoilt piece costs one try.
                                   .Then(Answer("d000A", first + "000\r"))
                                   .Then(Answer("d000A", std::string(kLogLine) + Suffixed(first) + "\r"))
                                   .Then(Answer("d001A", Suffixed(second) + "\r" + kLogLine))
                                   .Then(Answer("d002A", "...\r"))
                                   .WaitForPeerClose());
    RecordingLog log;
    auto admin = ConnectAdmin(log, service.Port());
    ASSERT_TRUE(PumpUntil([&] { return log.lines.size() == 2; }));
    EXPECT_EQ(log.lines, (std::vector<std::string>{"Verbunden mit Kavrin Dienst auf host, Port 22773.\r\n", "\r\n"}));

    std::vector<std::string> pieces;
    admin::DownloadConfiguration(*admin, pieces, nullptr);
    // The repeated "002", the log lines and the closing "..." must not turn up as pieces, and the
    // repeated d000A must yield its piece just once.
    EXPECT_EQ(pieces, (std::vector<std::string>{first, second}));
    EXPECT_EQ(log.lines.size(), 2u) << "no log line is shown during the transfer";
    // The script ends by waiting for the peer to close, so the client has to close before the
    // conversation can be awaited.
    admin->Close();
    ASSERT_TRUE(service.WaitForConversations(1));
    // The message is built only when the check fails, so front() is not reached on an empty list.
    EXPECT_TRUE(service.Failures().empty()) << service.Failures().front();
}

TEST(AdminClient, LiveLogLinesAndTheCycleByte)
{
    // The pauses keep the "t" apart from the greeting and from the log line, so that it can arrive
    // alone, as the byte that announces a cycle.
    ScriptedLineServer service(
        Script().Send(kGreeting).Stall(200).Send("t").Stall(200).Send(kLogLine).Send("half a line").WaitForPeerClose());
    RecordingLog log;
    auto admin = ConnectAdmin(log, service.Port());
    ASSERT_TRUE(PumpUntil([&] { return log.lines.size() == 3; }));
    // Gives the unfinished line time to arrive; without the pause the count could be 3 merely
    // because it was not there yet.
    ThisThreadPump().PauseAndPump(100);
    EXPECT_EQ(log.lines.size(), 3u) << "a line is complete only with its CR";
    // The byte triggers the cycle and still stays in the text, at the head of the next complete
    // line.
    EXPECT_EQ(log.lines.back(), "tMon Mar  4 10:00:30 2024: Mail Zyklus startet\r\n");
    EXPECT_EQ(log.triggers, std::vector<CycleKind>{CycleKind::WithFetch});
}

TEST(AdminClient, UploadFailsWhenTheServiceLacksAPieceAndNeverAsksItToApply)
{
    const std::vector<std::string> pieces = {std::string(200, 'x'), "y"};
    // The first NAK answers a piece and costs one repeat; the second answers u998, after all
    // pieces were taken, and ends the upload. The control commands end in a line feed, the pieces
    // in their check suffix.
    ScriptedLineServer service(Script()
                                   .Send(kGreeting)
                                   .Then(Answer("u997\n", "OK\r"))
                                   .Then(Answer("u000" + Suffixed(pieces[0]), "NAK\r"))
                                   .Then(Answer("u000" + Suffixed(pieces[0]), "OK\r"))
                                   .Then(Answer("u001" + Suffixed(pieces[1]), "OK\r"))
                                   .Then(Answer("u998\n", "NAK\r"))
                                   .WaitForPeerClose());
    RecordingLog log;
    auto admin = ConnectAdmin(log, service.Port());
    try {
        admin::UploadConfiguration(*admin, pieces, nullptr);
        ADD_FAILURE() << "the upload did not fail";
    } catch (const ccException& e) {
        EXPECT_EQ(e.Reason, Text(TextId::AdminConfigIncomplete, "NAK"));
    }
    EXPECT_TRUE(admin->m_bForward);
    admin->Close();
    ASSERT_TRUE(service.WaitForConversations(1));
    EXPECT_TRUE(service.Failures().empty()) << service.Failures().front();
    // Received() holds all that the client sent, so this covers the whole conversation and not
    // just the scripted steps.
    EXPECT_EQ(service.Received().find("u999"), std::string::npos);
}

TEST(AdminClient, ATextTooLargeToNumberIsRefusedBeforeAnythingIsSent)
{
    ScriptedLineServer service(Script().Send(kGreeting).WaitForPeerClose());
    RecordingLog log;
    auto admin = ConnectAdmin(log, service.Port());
    // 998 pieces would need the numbers 000 to 997, but u997 is already the command that opens an
    // upload.
    const std::vector<std::string> pieces(998, "x");
    EXPECT_THROW(admin::UploadConfiguration(*admin, pieces, nullptr), ccException);
    admin->Close();
    ASSERT_TRUE(service.WaitForConversations(1));
    // Not even the opening command may go out: the size is checked before the first send.
    EXPECT_EQ(service.Received(), "");
}

TEST(AdminClient, AServiceThatNeverEndsALineLosesTheConnection)
{
    // 3 << 20 is 3145728 bytes without a CR, three times the limit of 1048576 named in the
    // refusal, so the limit is passed well before the data ends.
    ScriptedLineServer service(Script().Send(kGreeting).Send(std::string(3 << 20, 'x')).WaitForPeerClose());
    RecordingLog log;
    auto admin = ConnectAdmin(log, service.Port());
    try {
        admin::DownloadConfiguration(*admin, *std::make_unique<std::vector<std::string>>(), nullptr);
        ADD_FAILURE() << "the download did not fail";
    } catch (const ccException& e) {
        EXPECT_EQ(e.Reason, Text(TextId::AdminServiceLineTooLong, 1048576));
    }
    // The client itself gives up the connection, since the rest of the endless line would still be
    // in the stream for the next request.
    EXPECT_TRUE(admin->m_bClosed);
}

} // namespace
} // namespace kavrin::test
