// KavrinSrv as a program: command words, start and stop in both modes, the
// service manager's status reports, refusing to start, and mail cycles
// triggered by SIGUSR1 and by the control socket, from a private dovecot to
// a scripted Exchange.
#include "core/archive/UniqueFd.h"
#include "platform/control/ControlSocket.h"
#include "tests/platform/pump/PumpTestPeer.h"
#include "tests/service/ServiceTestSupport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Dovecot.h"
#include "tests/support/NotifyListener.h"
#include "tests/support/PrivateNetwork.h"
#include "tests/support/ResourceText.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>

namespace kavrin::test {
namespace {

namespace fs = std::filesystem;

TEST(ServiceEntry, WithoutACommandWordOrDisplayItPrintsAHintAndUsageAndFails)
{
    ServiceHome home;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, {"install"}, {"--debug"}, {"config", "debug"}}) {
        ServiceProcess::Options options = home.Options(args);
        options.environment = {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="};
        ServiceProcess service(options);
        EXPECT_EQ(service.WaitForExit(kStartMs), 2);
        // Only no word at all means the setup; any other is named as unknown.
        const std::string expected = args.empty() ? "the setup dialog needs a graphical display"
                                                  : "KavrinSrv: unknown command word \"" + args.front() + "\"";
        EXPECT_NE(service.Output().find(expected), std::string::npos) << service.Output();
        EXPECT_NE(service.Output().find("usage: KavrinSrv debug | service"), std::string::npos);
        EXPECT_FALSE(fs::exists(home.Home() / "KavrinSrv.log"));
    }
}

TEST(ServiceEntry, DebugModeRunsUntilInterrupted)
{
    ServiceHome home;
    home.Store(home.BaseConfiguration(1));
    int runs = 0;
    for (const auto& [word, signo] : {std::pair{"-DEBUG", SIGINT}, std::pair{"/debug", SIGTERM}}) {
        SCOPED_TRACE(word);
        ServiceProcess service(home.Options({word}));
        ASSERT_TRUE(service.WaitForLog(kStarting, kStartMs, ++runs)) << service.Output();
        // Ready once the control socket is there.
        ASSERT_TRUE(fs::exists(home.Home() / ControlSocket::kName));
        service.Signal(signo);
        EXPECT_EQ(service.WaitForExit(kStartMs), 0) << service.Output();
        EXPECT_NE(service.Output().find("Debugging Kavrin: Exchg-POP3 connector.\n"), std::string::npos);
        EXPECT_NE(service.Output().find("Stopping Kavrin: Exchg-POP3 connector.\n"), std::string::npos);
        EXPECT_FALSE(fs::exists(home.Home() / ControlSocket::kName));
    }
}

// "KavrinSrv cycle" reaches the service of its own program folder alone,
// however many run on the machine, and says so when none runs there.
TEST(ServiceEntry, TheCycleWordAsksOnlyTheServiceOfItsProgramFolder)
{
    ServiceHome mine;
    ServiceHome other;
    mine.Store(mine.BaseConfiguration(1));
    other.Store(other.BaseConfiguration(1));
    ServiceProcess asked(mine.Options());
    ServiceProcess notAsked(other.Options());
    ASSERT_TRUE(asked.WaitForLog(kStarting, kStartMs)) << asked.Output();
    ASSERT_TRUE(notAsked.WaitForLog(kStarting, kStartMs)) << notAsked.Output();
    const std::string binary = ServiceProcess::Binary().string();
    std::string output;
    EXPECT_EQ(RunCommand({"/usr/bin/env", "KAVRIN_HOME=" + mine.Home().string(), binary, "cycle"}, &output), 0)
        << output;
    ASSERT_TRUE(asked.WaitForLog(Text(TextId::MailCycleFinished), kCycleMs)) << asked.LogText();
    asked.Signal(SIGTERM);
    notAsked.Signal(SIGTERM);
    EXPECT_EQ(asked.WaitForExit(kStartMs), 0);
    EXPECT_EQ(notAsked.WaitForExit(kStartMs), 0);
    EXPECT_EQ(notAsked.CountInLog(Text(TextId::MailCycleStarting)), 0) << notAsked.LogText();

    output.clear();
    EXPECT_EQ(RunCommand({"/usr/bin/env", "KAVRIN_HOME=" + mine.Home().string(), binary, "cycle"}, &output), 1);
    EXPECT_NE(output.find("KavrinSrv: no mail cycle asked for (is the service running?)"), std::string::npos)
        << output;
}

// A user outside the service's group who asks for a cycle learns that the
// permission is missing, not that the service might not run.
TEST(ServiceEntry, TheCycleWordRefusedByPermissionSaysSo)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to ask as another user";
    TempFolder run;
    fs::permissions(run.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    const std::string socketPath = run / "KavrinControl";
    UniqueFd service(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    ASSERT_EQ(::bind(service.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::chmod(socketPath.c_str(), 0600), 0);
    std::string output;
    EXPECT_EQ(RunCommand({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "/usr/bin/env",
                          "KAVRIN_HOME=" + run.path().string(), "KAVRIN_RUNDIR=" + run.path().string(),
                          ServiceProcess::Binary().string(), "cycle"},
                         &output),
              1)
        << output;
    EXPECT_NE(output.find("KavrinSrv: no mail cycle asked for (no permission to ask the service"), std::string::npos)
        << output;
    EXPECT_EQ(output.find("is the service running?"), std::string::npos) << output;
}

TEST(ServiceEntry, FilesItMakesAreClosedToOthersWhateverUmaskItWasStartedWith)
{
    for (const char* word : {"debug", "service"}) {
        SCOPED_TRACE(word);
        ServiceHome home;
        home.Store(home.BaseConfiguration(1));
        auto options = home.Options({word});
        options.launcher = {"/bin/sh", "-c", "umask 0 && exec \"$@\"", "sh"};
        ServiceProcess service(options);
        ASSERT_TRUE(service.WaitForLog(kStarting, kStartMs)) << service.Output();
        std::ifstream status("/proc/" + std::to_string(service.Pid()) + "/status");
        std::string umask;
        for (std::string line; std::getline(status, line);)
            if (line.rfind("Umask:", 0) == 0)
                umask = line.substr(line.find_first_not_of(" \t", 6));
        EXPECT_EQ(umask, "0027");
        // The log the start wrote.
        struct stat st {};
        ASSERT_EQ(::stat((home.Home() / "KavrinSrv.log").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07, 0u) << std::oct << (st.st_mode & 0777);
        service.Signal(SIGTERM);
        EXPECT_EQ(service.WaitForExit(kStartMs), 0) << service.Output();
    }
}

TEST(ServiceEntry, ARelativeProgramFolderKeepsItsLogAndACleanStopLeavesNoRunFiles)
{
    ServiceHome home;
    home.Store(home.BaseConfiguration(1));
    auto options = home.Options();
    // Both named relative to the directory the service is started in.
    options.workingDirectory = home.Root();
    options.environment = {"KAVRIN_HOME=" + home.Home().filename().string(),
                           "KAVRIN_REGISTRY=" + home.Registry().filename().string()};
    ServiceProcess service(options);
    ASSERT_TRUE(service.WaitForLog(kStarting, kStartMs)) << service.Output();
    EXPECT_TRUE(fs::exists(home.Home() / ControlSocket::kName));
    EXPECT_TRUE(fs::exists(home.Registry().string() + "-wal")) << "the registry is open in WAL mode";

    // Lines written long after the start reach the same log.
    service.Signal(SIGUSR1);
    ASSERT_TRUE(service.WaitForLog(Text(TextId::MailCycleFinished), kCycleMs)) << service.Output();
    service.Signal(SIGTERM);
    EXPECT_EQ(service.WaitForExit(kStartMs), 0) << service.Output();

    EXPECT_EQ(service.Output().find("No such file"), std::string::npos) << service.Output();
    EXPECT_FALSE(fs::exists(home.Home() / ControlSocket::kName));
    EXPECT_FALSE(fs::exists(home.Registry().string() + "-wal"));
    EXPECT_FALSE(fs::exists(home.Registry().string() + "-shm"));
    EXPECT_FALSE(fs::exists(home.Home() / "home")) << "nothing below a doubled relative path";
}

TEST(ServiceEntry, ServiceModeReportsReadyAndStopping)
{
    ServiceHome home;
    home.Store(home.BaseConfiguration(1));
    NotifyListener manager(home.Root() / "notify");
    auto options = home.Options({"/Service"});
    options.environment = {"NOTIFY_SOCKET=" + manager.Path()};
    ServiceProcess service(options);
    ASSERT_TRUE(manager.WaitFor("READY=1", kStartMs)) << service.Output();
    EXPECT_EQ(manager.reports.front(), "STATUS=Starting");
    EXPECT_TRUE(service.WaitForLog(kStarting, kStartMs));
    service.Signal(SIGTERM);
    EXPECT_TRUE(manager.WaitFor("STOPPING=1", kStartMs));
    EXPECT_EQ(service.WaitForExit(kStartMs), 0) << service.Output();
    EXPECT_EQ(service.Output().find("Debugging"), std::string::npos);
}

TEST(ServiceEntry, AServiceThatCannotStartSaysWhyAndFails)
{
    ServiceHome home;
    home.Store(home.BaseConfiguration(1));

    auto missingHome = home.Options();
    missingHome.home = home.Root() / "nowhere";
    missingHome.output = home.Root() / "missing-home.out";
    ServiceProcess noFolder(missingHome);
    EXPECT_EQ(noFolder.WaitForExit(kStartMs), 1);
    EXPECT_NE(noFolder.Output().find(Text(TextId::ServiceCannotStart, TextStart(TextId::ProgramFolderMissing))), std::string::npos)
        << noFolder.Output();

    auto badRegistry = home.Options();
    badRegistry.registry = home.Root() / "no-such-folder" / "registry.db";
    badRegistry.output = home.Root() / "bad-registry.out";
    ServiceProcess noRegistry(badRegistry);
    EXPECT_EQ(noRegistry.WaitForExit(kStartMs), 1);
    EXPECT_NE(noRegistry.Output().find(Text(TextId::ServiceCannotStart, TextStart(TextId::RegistryFileUnopenable))), std::string::npos)
        << noRegistry.Output();

    ServiceProcess first(home.Options());
    ASSERT_TRUE(first.WaitForLog(kStarting, kStartMs)) << first.Output();
    auto secondOptions = home.Options();
    secondOptions.output = home.Root() / "second.out";
    ServiceProcess second(secondOptions);
    EXPECT_EQ(second.WaitForExit(kStartMs), 1);
    EXPECT_NE(second.Output().find("another KavrinSrv is running"), std::string::npos) << second.Output();
    EXPECT_TRUE(first.Running());
    first.Signal(SIGTERM);
    EXPECT_EQ(first.WaitForExit(kStartMs), 0);
}

// A registry that holds none of the user's settings (a mistyped KAVRIN_HOME
// meets a new one) makes the service run on defaults: its start says so,
// once, although its own first log line has written the log file's day
// into the registry by then; and so does every later start, although the
// first wrote the defaults, while no mailbox and no Exchange are set.
TEST(ServiceEntry, EveryStartOnARegistryWithoutSettingsWarnsOnce)
{
    // Defaults reach for the Internet (the connection probe, the antivirus
    // update): a network of its own.
    KAVRIN_IN_PRIVATE_NETWORK();
    PreparePrivateNetwork();
    const struct {
        const char* name;
        std::function<void(const ServiceHome&)> prepare;
    } cases[] = {
        {"no file", [](const ServiceHome&) {}},
        {"empty file", [](const ServiceHome& home) { std::ofstream(home.Registry()); }},
        {"every value deleted",
         [](const ServiceHome& home) {
             home.Store(home.BaseConfiguration(1));
             std::string output;
             ASSERT_EQ(RunCommand({"/usr/bin/sqlite3", home.Registry().string(), "DELETE FROM vals;"}, &output), 0)
                 << output;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ServiceHome home;
        c.prepare(home);
        const std::string warning = Text(TextId::RegistryHoldsNoConfiguration, home.Registry().string());
        for (int start = 1; start <= 2; ++start) {
            ServiceProcess service(home.Options());
            ASSERT_TRUE(service.WaitForLog(kStarting, kStartMs, start)) << service.LogText();
            ASSERT_TRUE(service.WaitForLog(warning, kStartMs, start)) << service.LogText();
            service.Signal(SIGTERM);
            EXPECT_EQ(service.WaitForExit(kStartMs), 0) << service.Output();
            EXPECT_EQ(service.CountInLog(warning), start) << service.LogText();
        }
    }
}

// Values written by hand with the wrong type or a misspelled name: the
// start names each in the log, once, and runs on the defaults.
TEST(ServiceEntry, AStartNamesAValueOfTheWrongTypeAndAnUnknownNameOnce)
{
    ServiceHome home;
    home.Store(home.BaseConfiguration(1));
    std::string output;
    ASSERT_EQ(RunCommand({"/usr/bin/sqlite3", home.Registry().string(),
                          "UPDATE vals SET type = 1, data = CAST('100' AS BLOB) WHERE name = 'Max_Logfile_Length';"
                          "INSERT INTO vals(key, name, type, data)"
                          " SELECT key, 'Prot', 4, X'DC090000' FROM vals WHERE name = 'Postmaster';"},
                         &output),
              0)
        << output;
    // The number a text holds is read as that number, and still named.
    const std::string wrongType =
        Text(TextId::RegistryNumberFromText, "SOFTWARE\\Kavrin\\General\\Max_Logfile_Length", 1,
             Text(TextId::RegistryExpectsNumber), "100");
    const std::string unknown = Text(TextId::RegistryValueUnknown, "SOFTWARE\\Kavrin\\SMTP\\Prot");
    ServiceProcess service(home.Options());
    ASSERT_TRUE(service.WaitForLog(unknown, kStartMs)) << service.LogText();
    service.Signal(SIGTERM);
    EXPECT_EQ(service.WaitForExit(kStartMs), 0) << service.Output();
    const std::string log = service.LogText();
    for (const std::string& line : {wrongType, unknown}) {
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
        EXPECT_EQ(log.find(line), log.rfind(line)) << log;
    }
}

class ServiceCycles : public ::testing::Test {
protected:
    static void SetUpTestSuite() { m_dovecot = std::make_unique<Dovecot>(); }
    static void TearDownTestSuite() { m_dovecot.reset(); }

    std::string NewUser()
    {
        const std::string user = "svc" + std::to_string(++m_users);
        m_dovecot->AddUser(user, "secret");
        return user;
    }
    static std::shared_ptr<POP3_IMAP_Properties> Mailbox(const std::string& user)
    {
        return DovecotMailbox(*m_dovecot, user);
    }

    static std::unique_ptr<Dovecot> m_dovecot;
    static int m_users;
    ServiceHome m_home;
};

std::unique_ptr<Dovecot> ServiceCycles::m_dovecot;
int ServiceCycles::m_users = 0;

TEST_F(ServiceCycles, CyclesBySignalAndByTheControlSocket)
{
    ScriptedSmtpServer smtp;
    const std::string user = NewUser();
    auto config = m_home.BaseConfiguration(smtp.Port());
    config.Mailboxes = {Mailbox(user)};
    m_home.Store(config);
    m_dovecot->AddMessage(user, FirmMail("first"));

    ServiceProcess service(m_home.Options());
    ASSERT_TRUE(service.WaitForLog(kStarting, kStartMs)) << service.Output();
    EXPECT_EQ(service.CountInLog(Text(TextId::MailCycleStarting)), 0); // nothing runs before it is due

    service.Signal(SIGUSR1);
    ASSERT_TRUE(service.WaitForLog(Text(TextId::MailCycleFinished), kCycleMs)) << service.LogText();
    EXPECT_EQ(DeliveredSubjects(smtp), std::vector<std::string>{"first"});
    EXPECT_EQ(m_dovecot->MessageCount(user), 0u);

    m_dovecot->AddMessage(user, FirmMail("second"));
    std::string error;
    ASSERT_TRUE(ControlSocket::Send(m_home.Home().string() + "/", 128, &error)) << error;
    ASSERT_TRUE(service.WaitForLog(Text(TextId::MailCycleFinished), kCycleMs, 2)) << service.LogText();
    EXPECT_EQ(DeliveredSubjects(smtp), (std::vector<std::string>{"first", "second"}));

    // A replay request and an unknown datagram change nothing.
    service.Signal(SIGUSR2);
    ASSERT_TRUE(ControlSocket::Send(m_home.Home().string() + "/", 7, &error));
    EXPECT_TRUE(service.Running());

    service.Signal(SIGTERM);
    EXPECT_EQ(service.WaitForExit(kStartMs), 0);
    EXPECT_EQ(service.CountInLog(Text(TextId::MailCycleStarting)), 2);
    EXPECT_TRUE(m_home.MessageFiles().empty());
    EXPECT_TRUE(smtp.Failures().empty());
}

TEST_F(ServiceCycles, AStopDuringACycleWaitsForItToFinish)
{
    // Exchange takes its time to accept the data. A stop breaks off every
    // other wait of the cycle; the reply to the end of the data is awaited,
    // since Exchange may already hold the mail.
    std::atomic<bool> dataEnded{false};
    ScriptedSmtpServer smtp({}, [&](const ScriptedSmtpServer::Command& c) -> std::optional<ScriptedSmtpServer::Reply> {
        if (c.verb == ".") {
            dataEnded = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        }
        return std::nullopt;
    });
    const std::string user = NewUser();
    auto config = m_home.BaseConfiguration(smtp.Port());
    config.Mailboxes = {Mailbox(user)};
    m_home.Store(config);
    m_dovecot->AddMessage(user, FirmMail("slow"));

    ServiceProcess service(m_home.Options({"service"}));
    ASSERT_TRUE(service.WaitForLog(kStarting, kStartMs)) << service.Output();
    service.Signal(SIGUSR1);
    // Wait until the data has ended, then ask the service to stop.
    for (int i = 0; i < 3000 && !dataEnded; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(dataEnded) << service.LogText();
    service.Signal(SIGTERM);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(service.Running()); // still finishing the cycle
    EXPECT_EQ(service.WaitForExit(kCycleMs), 0) << service.Output();

    EXPECT_EQ(service.CountInLog(Text(TextId::MailCycleFinished)), 1);
    EXPECT_EQ(DeliveredSubjects(smtp), std::vector<std::string>{"slow"});
    EXPECT_TRUE(m_home.MessageFiles().empty());
    EXPECT_EQ(m_dovecot->MessageCount(user), 0u);
    for (const auto& e : fs::directory_iterator(m_home.Home()))
        EXPECT_EQ(e.path().filename().string().find(".new-"), std::string::npos)
            << e.path(); // no half-written state file
}

// The first Ctrl+C while Exchange holds a whole mail and owes its reply to
// the end of the data: the console says what the service still waits for,
// for how long at most, and that a second Ctrl+C may deliver the mail twice.
TEST_F(ServiceCycles, AFirstStopWhileExchangeOwesItsReplySaysWhatItWaitsForAndHowLong)
{
    std::atomic<bool> dataEnded{false};
    std::atomic<bool> answer{false};
    ScriptedSmtpServer smtp({}, [&](const ScriptedSmtpServer::Command& c) -> std::optional<ScriptedSmtpServer::Reply> {
        if (c.verb == ".") {
            dataEnded = true;
            while (!answer)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return std::nullopt;
    });
    const std::string user = NewUser();
    auto config = m_home.BaseConfiguration(smtp.Port());
    config.Mailboxes = {Mailbox(user)};
    config.Timeout = 120;
    m_home.Store(config);
    m_dovecot->AddMessage(user, FirmMail("owed"));

    ServiceProcess service(m_home.Options());
    ASSERT_TRUE(service.WaitForLog(kStarting, kStartMs)) << service.Output();
    service.Signal(SIGUSR1);
    for (int i = 0; i < kCycleMs / 10 && !dataEnded; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(dataEnded) << service.LogText();
    service.Signal(SIGINT);

    const std::string owed = "Exchange still owes its reply to the end of a mail's data: Kavrin: Exchg-POP3 connector "
                             "waits for it up to ";
    std::string console;
    for (int i = 0; i < kStartMs / 10 && console.find("delivered twice.\n") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        console = service.Output();
    }
    const auto at = console.find(owed);
    ASSERT_NE(at, std::string::npos) << console;
    const int seconds = std::atoi(console.c_str() + at + owed.size());
    EXPECT_LE(seconds, 120) << console;
    EXPECT_GE(seconds, 60) << console;
    EXPECT_NE(console.find(" seconds more (the configured time-out), then stops. Pressing Ctrl+C again ends it at "
                           "once, and that mail may then be delivered twice.\n",
                           at),
              std::string::npos)
        << console;
    EXPECT_TRUE(service.Running()) << "still waiting for the reply";

    answer = true;
    EXPECT_EQ(service.WaitForExit(kCycleMs), 0) << service.Output();
    EXPECT_EQ(DeliveredSubjects(smtp), std::vector<std::string>{"owed"});
    EXPECT_TRUE(m_home.MessageFiles().empty());
}

// A mailbox server that takes the connection and then never says a word:
// a listener that is never accepted from (the kernel completes the
// connection into its backlog).
class SilentMailbox {
public:
    [[nodiscard]] std::shared_ptr<POP3_IMAP_Properties> Account() const
    {
        auto account = LoopbackMailbox(m_listener.Port());
        account->Displayname = "never";
        account->Timeout = 180; // far beyond the test's own limits
        return account;
    }

private:
    LoopbackListener m_listener;
};

// In debug mode the console shows the log as it is written; a stop while a
// mailbox keeps the cycle waiting ends that wait at once, as a failed
// session: what was fetched before stays queued and reaches Exchange with
// the next start, once, and nothing of it is lost.
TEST_F(ServiceCycles, AStopBreaksOffAMailboxThatNeverAnswersAndKeepsTheQueue)
{
    const SilentMailbox silent;
    const std::string user = NewUser();
    m_dovecot->AddMessage(user, FirmMail("kept-1"));
    m_dovecot->AddMessage(user, FirmMail("kept-2"));
    ScriptedSmtpServer smtp;
    auto config = m_home.BaseConfiguration(smtp.Port());
    config.Mailboxes = {Mailbox(user), silent.Account()};
    m_home.Store(config);

    std::vector<std::string> delivered;
    {
        ServiceProcess service(m_home.Options());
        ASSERT_TRUE(service.WaitForLog(kStarting, kStartMs)) << service.Output();
        service.Signal(SIGUSR1);
        ASSERT_TRUE(service.WaitForLog(Text(TextId::FetchingMailFrom, "never", "127.0.0.1"), kCycleMs))
            << service.LogText();
        // The console's "waits ended" below tells that the stop, not the
        // session's time limit, ended the wait.
        service.Signal(SIGINT);
        EXPECT_EQ(service.WaitForExit(kCycleMs), 0) << service.Output();

        const std::string console = service.Output();
        EXPECT_NE(console.find(": " + Text(TextId::MailCycleStarting)), std::string::npos) << console;
        EXPECT_NE(console.find(Text(TextId::FetchingMailFrom, "never", "127.0.0.1")), std::string::npos);
        EXPECT_NE(console.find(Text(TextId::NetworkWaitsEnded)), std::string::npos) << console;
        EXPECT_NE(console.find("Press Ctrl+C again to end at once."), std::string::npos) << console;
        // The console's lines are the log's, time stamp and all (the file
        // ends its lines with CR LF, the console with LF).
        const std::string log = service.LogText();
        EXPECT_NE(console.find(log.substr(0, log.find('\r')) + "\n"), std::string::npos) << log;
        EXPECT_EQ(service.CountInLog(Text(TextId::MailCycleFinished)), 1) << service.LogText();
        delivered = DeliveredSubjects(smtp);
    }
    EXPECT_EQ(m_dovecot->MessageCount(user), 0u);
    EXPECT_EQ(m_home.MessageFiles().size() + delivered.size(), 2u);

    config.Mailboxes = {Mailbox(user)};
    m_home.Store(config);
    // The log goes on in the same file: its second start, its second cycle.
    ServiceProcess again(m_home.Options());
    ASSERT_TRUE(again.WaitForLog(kStarting, kStartMs, 2)) << again.Output();
    again.Signal(SIGUSR1);
    ASSERT_TRUE(again.WaitForLog(Text(TextId::MailCycleFinished), kCycleMs, 2)) << again.LogText();
    again.Signal(SIGTERM);
    EXPECT_EQ(again.WaitForExit(kStartMs), 0);
    std::vector<std::string> subjects = DeliveredSubjects(smtp);
    std::sort(subjects.begin(), subjects.end());
    EXPECT_EQ(subjects, (std::vector<std::string>{"kept-1", "kept-2"}));
    EXPECT_TRUE(m_home.MessageFiles().empty());
}

// The keep mode written by hand as a text: a text holding the number keeps
// the mail as asked, and a text nobody can read keeps it too instead of
// taking the default that deletes it. Either way the mail reaches Exchange
// once and is named in the log.
TEST_F(ServiceCycles, AKeepModeStoredAsTextKeepsTheMailOnTheServerAndDeliversItOnce)
{
    const struct {
        const char* stored;
        int finding;
        const char* taken;
    } cases[] = {
        {"1", TextId::RegistryNumberFromText, "1"},
        {"ja", TextId::RegistryValueUnreadableSafe, "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        ServiceHome home;
        ScriptedSmtpServer smtp;
        const std::string user = NewUser();
        auto config = home.BaseConfiguration(smtp.Port());
        config.Mailboxes = {Mailbox(user)};
        config.Mailboxes[0]->Leave_Mail_on_Host = 0;
        home.Store(config);
        std::string output;
        ASSERT_EQ(RunCommand({"/usr/bin/sqlite3", home.Registry().string(),
                              std::string("UPDATE vals SET type = 1, data = CAST('") + c.stored +
                                  "' AS BLOB) WHERE name = 'Leave_Mail_on_Host';"},
                             &output),
                  0)
            << output;
        m_dovecot->AddMessage(user, FirmMail("kept"));

        ServiceProcess service(home.Options());
        ASSERT_TRUE(service.WaitForLog(kStarting, kStartMs)) << service.Output();
        for (int cycle = 1; cycle <= 2; ++cycle) {
            service.Signal(SIGUSR1);
            ASSERT_TRUE(service.WaitForLog(Text(TextId::MailCycleFinished), kCycleMs, cycle)) << service.LogText();
        }
        service.Signal(SIGTERM);
        EXPECT_EQ(service.WaitForExit(kStartMs), 0) << service.Output();
        EXPECT_EQ(DeliveredSubjects(smtp), std::vector<std::string>{"kept"});
        EXPECT_EQ(m_dovecot->MessageCount(user), 1u);
        EXPECT_EQ(service.CountInLog(Text(c.finding, "SOFTWARE\\Kavrin\\POP3\\1\\Leave_Mail_on_Host", 1,
                                          Text(TextId::RegistryExpectsNumber), c.taken)),
                  1)
            << service.LogText();
    }
}

TEST_F(ServiceCycles, ASecondStopRequestEndsTheServiceAtOnce)
{
    const SilentMailbox silent;
    auto config = m_home.BaseConfiguration(1);
    config.Mailboxes = {silent.Account()};
    m_home.Store(config);
    ServiceProcess service(m_home.Options());
    ASSERT_TRUE(service.WaitForLog(kStarting, kStartMs)) << service.Output();
    service.Signal(SIGUSR1);
    ASSERT_TRUE(service.WaitForLog(Text(TextId::FetchingMailFrom, "never", "127.0.0.1"), kCycleMs))
        << service.LogText();
    // The second comes while the first is still being served.
    service.Signal(SIGINT);
    service.Signal(SIGTERM);
    EXPECT_EQ(service.WaitForExit(5000), 128 + SIGTERM) << service.Output();
    EXPECT_NE(service.Output().find("Stopping Kavrin: Exchg-POP3 connector at once.\n"), std::string::npos)
        << service.Output();
}

} // namespace
} // namespace kavrin::test
