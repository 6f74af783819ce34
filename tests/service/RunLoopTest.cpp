// The run loop in-process, pass by pass, on a wall clock of the test's
// own: the interval and fixed-time triggers, the cycle-now request, the
// dial-up trigger, the reload signal, a parked configuration text and the
// log trim at a day change.
#include "core/FormatResourceMessage.h"
#include "core/config/ConfigText.h"
#include "core/config/FilterMatcher.h"
#include "core/config/ReloadRequest.h"
#include "core/registry/RegistryValueFunctions.h"
#include "mail/message/MessagePause.h"
#include "mail/message/cMessage.h"
#include "net/admin/LogPipeReader.h"
#include "platform/registry/Registry.h"
#include "platform/registry/RegistryTransaction.h"
#include "service/app/CKavrinSrvApp.h"
#include "tests/mail/relay/OutgoingMail.h"
#include "tests/service/AdminTestClient.h"
#include "tests/service/ServiceTestSupport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FakeDialer.h"
#include "tests/support/HangGuard.h"
#include "tests/support/RecordingLog.h"
#include "tests/support/ScriptedLineServer.h"
#include "tests/support/ResourceText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <utility>

namespace kavrin::test {
namespace {

namespace fs = std::filesystem;

std::time_t LocalTime(int day, int hour, int minute, int second = 0)
{
    std::tm t{};
    t.tm_year = 2024 - 1900;
    t.tm_mon = 2; // March 2024: the 4th is a Monday
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

class RunLoopTest : public ::testing::Test {
protected:
    RunLoopTest()
    {
        m_previous = fs::current_path();
        ::setenv("KAVRIN_HOME", m_home.Home().c_str(), 1);
        // The administrator channel on free ports, never the host's own.
        ::setenv("KAVRIN_VIEWER_PORT", "0", 1);
        ::setenv("KAVRIN_DISCOVERY_PORT", "0", 1);
        SetMessagePauses([](int) {}, [](int) {});
        m_config = m_home.BaseConfiguration(PickFreeLoopbackPort());
    }
    ~RunLoopTest() override
    {
        if (m_app)
            m_app->StopService();
        m_app.reset();
        SetMessagePauses(nullptr, nullptr);
        SetRegistryPath({});
        ::unsetenv("KAVRIN_HOME");
        ::unsetenv("KAVRIN_VIEWER_PORT");
        ::unsetenv("KAVRIN_DISCOVERY_PORT");
        fs::current_path(m_previous);
    }

    // Stores the configuration and starts the application at `start`.
    void Start(std::time_t start)
    {
        m_home.Store(m_config);
        SetRegistryPath(m_home.Registry().string());
        m_now = start;
        m_app = std::make_unique<CKavrinSrvApp>();
        m_app->SetWallClock([this] { return m_now; });
        std::string error;
        ASSERT_TRUE(m_app->StartService(error)) << error;
    }
    // One pass of the loop at `when`.
    void PassAt(std::time_t when)
    {
        m_now = when;
        m_app->RunPass();
    }
    int Cycles() const
    {
        const auto backlog = m_app->Log().Backlog();
        const std::string started = FormatResourceMessage(TextId::MailCycleStarting) + "\n";
        return static_cast<int>(std::count_if(backlog.begin(), backlog.end(), [&](const std::string& line) {
            return line.size() >= started.size() && line.compare(line.size() - started.size(), started.size(), started) == 0;
        }));
    }

    ServiceHome m_home;
    fs::path m_previous;
    FakeDialerInstalled m_dialer;
    Kavrin_Configuration m_config;
    std::time_t m_now = 0;
    std::unique_ptr<CKavrinSrvApp> m_app;
};

TEST_F(RunLoopTest, IntervalModeCountsFromTheEndOfTheLastCycle)
{
    m_config.Schedule_Mode = 0;
    m_config.Schedule_Waittime = 30;
    Start(LocalTime(4, 10, 0, 30));
    EXPECT_TRUE(m_app->Mail().m_bIdle);
    EXPECT_TRUE(m_app->Mail().State().m_bForceAvUpdate);

    PassAt(LocalTime(4, 10, 0, 40)); // same minute: no minute block
    for (int minute = 1; minute <= 29; ++minute)
        PassAt(LocalTime(4, 10, minute, 0));
    EXPECT_EQ(Cycles(), 0);
    PassAt(LocalTime(4, 10, 30, 0)); // 29 whole minutes: at least 30 - 1
    EXPECT_EQ(Cycles(), 1);
    EXPECT_EQ(m_app->LastCycleEnd(), LocalTime(4, 10, 30, 0));
    EXPECT_FALSE(m_app->Mail().State().m_bForceAvUpdate); // cleared by the cycle
    PassAt(LocalTime(4, 10, 31, 0));
    EXPECT_EQ(Cycles(), 1);

    // The clock goes back: the interval does not fire until it has caught up.
    PassAt(LocalTime(4, 9, 0, 0));
    PassAt(LocalTime(4, 9, 59, 0));
    EXPECT_EQ(Cycles(), 1);
}

TEST_F(RunLoopTest, AnAdministratorsCycleLeavesTheIntervalCountAlone)
{
    m_config.Schedule_Mode = 0;
    m_config.Schedule_Waittime = 30;
    Start(LocalTime(4, 10, 0, 0));

    // Asked for, it runs in the next pass (within the minute).
    m_app->Cycles().RequestCycle(CycleKind::WithFetch);
    EXPECT_EQ(Cycles(), 0);
    PassAt(LocalTime(4, 10, 20, 0));
    EXPECT_EQ(Cycles(), 1);
    EXPECT_TRUE(m_app->Mail().m_bIdle);
    EXPECT_EQ(m_app->LastCycleEnd(), LocalTime(4, 10, 0, 0));

    // Ignored while a cycle runs: no log line, no cycle.
    m_app->Mail().m_bIdle = false;
    const auto lines = m_app->Log().Backlog().size();
    m_app->Cycles().RequestCycle(CycleKind::DeliverOnly);
    m_app->Mail().m_bIdle = true;
    PassAt(LocalTime(4, 10, 20, 10));
    EXPECT_EQ(m_app->Log().Backlog().size(), lines);

    // The interval still counts from the start, not from the trigger.
    PassAt(LocalTime(4, 10, 29, 0));
    EXPECT_EQ(Cycles(), 2);
    EXPECT_EQ(m_app->LastCycleEnd(), LocalTime(4, 10, 29, 0));
}

TEST_F(RunLoopTest, AdministratorsAreServedFromTheStartToTheStop)
{
    Start(LocalTime(4, 10, 0, 0));
    ASSERT_NE(m_app->LogPipe(), nullptr);
    const std::string pipe = m_app->LogPipe()->Path();
    EXPECT_TRUE(fs::exists(fs::symlink_status(pipe)));
    const unsigned port = m_app->Admin().ViewerPort();
    ASSERT_NE(port, 0u);
    EXPECT_GE(m_app->LocalAddressCount(), 1);

    // An administrator's cycle command runs the cycle in the pass that
    // receives it.
    AdminTestClient admin(port);
    ASSERT_TRUE(admin.WaitFor(".\r\n\r\n"));
    ASSERT_TRUE(admin.Send("t"));
    ASSERT_TRUE(PumpUntil([&] {
        m_app->RunPass();
        return Cycles() == 1;
    }));
    ASSERT_TRUE(admin.WaitFor(FormatResourceMessage(TextId::MailCycleFinished) + "\r\n"));

    m_app->StopService();
    m_app.reset();
    EXPECT_TRUE(admin.WaitForClose());
    EXPECT_FALSE(fs::exists(fs::symlink_status(pipe)));
}

// The cycle an administrator asks for runs on the run loop, so the session
// is read while it runs: a "t" it sends during that cycle does nothing,
// instead of waiting and starting a second cycle afterwards.
TEST_F(RunLoopTest, ACycleCommandDuringTheSessionsOwnCycleDoesNothing)
{
    // A mailbox whose server answers late keeps the cycle pumping a while.
    ScriptedLineServer pop3(ScriptedLineServer::Script().Stall(200).Send("-ERR not now\r\n").WaitForPeerClose());
    m_config.Mailboxes = {LoopbackMailbox(pop3.Port())};
    Start(LocalTime(4, 10, 0, 0));
    AdminTestClient admin(m_app->Admin().ViewerPort());
    ASSERT_TRUE(admin.WaitFor(".\r\n\r\n"));

    // Sends the second "t" as soon as the first cycle announces itself.
    struct SecondCommand : LogLineSink {
        explicit SecondCommand(AdminTestClient& client) : client(client) {}
        void PublishLogLine(const std::string& line) override
        {
            if (!sent && line.find(FormatResourceMessage(TextId::MailCycleStarting)) != std::string::npos)
                sent = client.Send("t");
        }
        AdminTestClient& client;
        bool sent = false;
    } second(admin);
    m_app->Log().AddSink(second, LogWriter::SinkOrder::AfterBacklog);
    ASSERT_TRUE(admin.Send("t"));
    const bool ran = PumpUntil([&] {
        PassAt(LocalTime(4, 10, 0, 10));
        return Cycles() == 1 && m_app->Mail().m_bIdle;
    });
    for (int pass = 0; pass < 3; ++pass)
        PassAt(LocalTime(4, 10, 0, 20));
    m_app->Log().RemoveSink(second);
    ASSERT_TRUE(ran);
    EXPECT_TRUE(second.sent);
    EXPECT_EQ(Cycles(), 1);
    EXPECT_EQ(pop3.Accepted(), 1);
}

TEST_F(RunLoopTest, TheServiceStopsAtOnceWhileReadersThatDoNotReadAreAttached)
{
    Start(LocalTime(4, 10, 0, 0));
    ASSERT_NE(m_app->LogPipe(), nullptr);
    const std::string pipe = m_app->LogPipe()->Path();
    const std::string runFolder = fs::path(pipe).parent_path().string() + "/";
    admin::LogPipeReader stalledPipe;
    admin::LogPipeReader readingPipe;
    ASSERT_TRUE(stalledPipe.Open(runFolder));
    ASSERT_TRUE(readingPipe.Open(runFolder));
    AdminTestClient stalledAdmin(m_app->Admin().ViewerPort(), 4096);
    AdminTestClient readingAdmin(m_app->Admin().ViewerPort());
    ASSERT_TRUE(readingAdmin.WaitFor(".\r\n\r\n"));
    ASSERT_TRUE(PumpUntil([&] {
        return m_app->LogPipe()->ReaderCount() == 2 && m_app->Admin().Listener()->m_sessions.size() == 2;
    }));

    // More than the sockets hold, less than makes a reader fall behind: the
    // stalled ones are still attached, with output waiting, at the stop.
    RecordingLog seen;
    const std::string padding(1000, 'x');
    for (int i = 1; i <= 800; ++i) {
        m_app->Log().WriteLogLine("line " + std::to_string(i) + " " + padding);
        if (i % 50 == 0)
            (void)readingPipe.ReadAvailable(seen);
    }
    ASSERT_TRUE(readingAdmin.WaitFor("line 800 " + padding + "\r\n"));
    ASSERT_TRUE(PumpUntil([&] {
        return readingPipe.ReadAvailable(seen) && !seen.lines.empty() &&
               seen.lines.back().find(": line 800 ") != std::string::npos;
    }));
    EXPECT_EQ(m_app->LogPipe()->ReaderCount(), 2u);
    EXPECT_EQ(m_app->Admin().Listener()->m_sessions.size(), 2u);

    // A stop that waited to hand the stalled readers their output would
    // never end: they never read. Should it wait, the guard lets go of
    // them after a while and the test fails.
    HangGuard guard(30000, [&](const std::atomic<bool>&) {
        stalledPipe.Close();
        stalledAdmin.Close();
    });
    m_app->StopService();
    m_app.reset();
    ASSERT_TRUE(guard.End()) << "the stop waited for the readers that do not read";
    EXPECT_FALSE(fs::exists(fs::symlink_status(pipe)));
    // Every reader's connection ends; a stalled one finds the end after
    // what was still in its socket.
    EXPECT_TRUE(stalledAdmin.WaitForClose());
    EXPECT_TRUE(readingAdmin.WaitForClose());
    RecordingLog rest;
    EXPECT_TRUE(PumpUntil([&] { return !stalledPipe.ReadAvailable(rest); }));
    EXPECT_TRUE(PumpUntil([&] { return !readingPipe.ReadAvailable(seen); }));
}

TEST_F(RunLoopTest, FixedTimesAndTheCycleNowRequest)
{
    m_config.Schedule_Mode = 1;
    auto monday8 = std::make_shared<Scheduletime>();
    monday8->Weekday = 0;
    monday8->Hour = 8;
    monday8->Minute = 0;
    m_config.Schedule = {monday8};
    Start(LocalTime(4, 7, 58, 10));

    PassAt(LocalTime(4, 7, 59, 0));
    EXPECT_EQ(Cycles(), 0);
    PassAt(LocalTime(4, 8, 0, 1));
    EXPECT_EQ(Cycles(), 1);
    PassAt(LocalTime(4, 8, 0, 40)); // the same minute once only
    PassAt(LocalTime(4, 8, 1, 0));
    PassAt(LocalTime(5, 8, 0, 0)); // Tuesday
    EXPECT_EQ(Cycles(), 1);

    // A cycle-now request runs the minute block and a cycle within the minute.
    m_app->RequestCycleNow();
    PassAt(LocalTime(5, 8, 0, 10));
    EXPECT_EQ(Cycles(), 2);
    EXPECT_FALSE(m_app->CycleNowRequested());
    PassAt(LocalTime(5, 8, 0, 20));
    EXPECT_EQ(Cycles(), 2);
}

TEST_F(RunLoopTest, DialUpConnectionTriggersCycles)
{
    m_config.Schedule_Mode = 1; // no fixed time: only the dial-up state counts
    m_config.Use_Dialup = true;
    m_config.DU_Connection = "isp";
    m_config.DU_triger_when_active = true;
    m_config.DU_min_triger_when_active = 1;
    Start(LocalTime(4, 12, 0, 0));

    m_dialer->active = {{"other", "ppp1"}};
    PassAt(LocalTime(4, 12, 1, 0));
    EXPECT_EQ(Cycles(), 0); // not the watched connection
    m_dialer->active = {{"isp", "ppp0"}};
    PassAt(LocalTime(4, 12, 2, 0));
    PassAt(LocalTime(4, 12, 3, 0));
    EXPECT_EQ(Cycles(), 2); // every minute while it is up
    m_dialer->active.clear();
    PassAt(LocalTime(4, 12, 4, 0));
    EXPECT_EQ(Cycles(), 2);

    m_app->Config().DU_triger_when_any_active = true;
    m_dialer->active = {{"other", "ppp1"}};
    PassAt(LocalTime(4, 12, 5, 0));
    EXPECT_EQ(Cycles(), 3);
    // The cycle found a connection up: it neither dialled nor hung up.
    EXPECT_EQ(std::count_if(m_dialer->calls.begin(), m_dialer->calls.end(),
                            [](const std::string& c) { return c.rfind("dial", 0) == 0 || c.rfind("hangup", 0) == 0; }),
              0);
}

TEST_F(RunLoopTest, AFailureInAPassIsLoggedAndTheLoopGoesOn)
{
    m_config.Schedule_Mode = 0;
    m_config.Schedule_Waittime = 2;
    m_config.Use_Dialup = true;
    m_config.DU_Connection = "isp";
    m_config.DU_triger_when_active = true;
    Start(LocalTime(4, 12, 0, 0));
    auto logged = [&](const std::string& start) {
        const auto backlog = m_app->Log().Backlog();
        return std::count_if(backlog.begin(), backlog.end(), [&](const std::string& line) {
            return line.find(": " + start) != std::string::npos;
        });
    };

    // The clock fails once at the start of a pass: only that pass is lost.
    bool failOnce = true;
    m_app->SetWallClock([&]() -> std::time_t {
        if (std::exchange(failOnce, false))
            throw std::runtime_error("clock unreadable");
        return m_now;
    });
    EXPECT_NO_THROW(PassAt(LocalTime(4, 12, 0, 30)));
    EXPECT_EQ(logged(Text(TextId::RunLoopPassFailed) + "Unknown Error (clock unreadable)"), 1);

    // A dial-up state that cannot be read costs only the dial-up trigger:
    // the interval still starts its cycle.
    m_dialer->throwOnList = true;
    PassAt(LocalTime(4, 12, 1, 0));
    EXPECT_EQ(Cycles(), 1);
    EXPECT_GE(logged(Text(TextId::DialUpStateUnknown)), 1);
    EXPECT_TRUE(m_app->Mail().m_bIdle);
    EXPECT_FALSE(m_app->Mail().m_bCycleRunning);
}

TEST_F(RunLoopTest, TheMinuteBlockSendsOutgoingMailUnlessItWaitsForTheCycle)
{
    ScriptedSmtpServer relay;
    m_config.Out_SMTP_enable = true;
    m_config.Out_SMTP_Server = "127.0.0.1";
    m_config.Out_SMTP_Port = static_cast<int>(relay.Port());
    m_config.Out_SMTP_wait_until_POP = true;
    Start(LocalTime(4, 10, 0, 0));
    // Between cycles the outgoing mail is in the queue file only.
    m_app->Mail().State().m_queue.push_back(
        MakeOutgoing("chef@firma.test", {"kunde@example.org"}, "Subject: hinaus\r\n\r\nText\r\n"));
    m_app->Mail().SaveQueue();
    m_app->Mail().FreeQueue();

    PassAt(LocalTime(4, 10, 1, 0));
    EXPECT_EQ(relay.Connections(), 0) << "it waits for the next cycle";
    m_app->Config().Out_SMTP_wait_until_POP = false;
    PassAt(LocalTime(4, 10, 2, 0));
    ASSERT_TRUE(relay.WaitForConversations(1));
    EXPECT_EQ(relay.Delivered().size(), 1u);
    EXPECT_EQ(Cycles(), 0);
    EXPECT_TRUE(m_app->Mail().m_bIdle);
    EXPECT_FALSE(m_app->Mail().m_bCycleRunning);
    EXPECT_TRUE(m_home.MessageFiles().empty());
}

TEST_F(RunLoopTest, ReloadSignalAndParkedConfigurationText)
{
    m_config.Schedule_Waittime = 1000;
    Start(LocalTime(4, 12, 0, 0));
    EXPECT_EQ(m_app->Config().Schedule_Waittime, 1000);

    ASSERT_TRUE(SetRegistryDWORD("Kavrin", "Schedule", "Schedule_Waittime", 45));
    PassAt(LocalTime(4, 12, 0, 30)); // no minute change: not yet
    EXPECT_EQ(m_app->Config().Schedule_Waittime, 1000);
    ASSERT_TRUE(SetRegistryBool("Kavrin", "General", "Updated", true));
    PassAt(LocalTime(4, 12, 1, 0));
    EXPECT_EQ(m_app->Config().Schedule_Waittime, 45);
    EXPECT_FALSE(GetRegistryBool("Kavrin", "General", "Updated", true));
    const auto backlog = m_app->Log().Backlog();
    EXPECT_NE(backlog.back().find(FormatResourceMessage(TextId::ReloadingConfiguration)), std::string::npos);

    // A text uploaded during a cycle waits, and is applied and saved by the
    // next pass once the service is idle.
    Kavrin_Configuration changed = m_app->Config();
    changed.Postmaster = "neu@firma.test";
    m_app->Mail().m_bIdle = false;
    m_app->ConfigText().ConfigLines = {BuildConfigText(changed)};
    EXPECT_TRUE(m_app->ConfigText().LoadConfig()) << "parked: taken for now";
    EXPECT_TRUE(m_app->ConfigText().Pending());
    EXPECT_NE(m_app->Config().Postmaster, "neu@firma.test");
    m_app->Mail().m_bIdle = true;
    PassAt(LocalTime(4, 12, 1, 10));
    EXPECT_FALSE(m_app->ConfigText().Pending());
    EXPECT_EQ(m_app->Config().Postmaster, "neu@firma.test");
    EXPECT_EQ(GetRegistryString("Kavrin", "SMTP", "Postmaster", ""), "neu@firma.test");
}

// The spam pass's word lists are compiled anew at each load: the start, a
// reload, and an administrator's text applied at once or once the cycle
// that parked it is over; switched off, nothing is held.
TEST_F(RunLoopTest, EachLoadCompilesTheWordListsAnew)
{
    m_config.Enable_Antispam = true;
    m_config.Blacklist.Subject = {"erstens"};
    Start(LocalTime(4, 12, 0, 0));
    cMessage mail;
    mail.AddText("From: absender@example.org\r\nSubject: erstens zweitens drittens\r\n\r\nText\r\n");
    mail.FlushLines();
    const auto verdict = [&] {
        const FilterMatcher* const blacklist = m_app->Mail().WordLists().Blacklist();
        std::string reason;
        if (!blacklist)
            return std::string("nothing compiled");
        return blacklist->Match(mail, reason) ? reason : std::string("no match");
    };
    const auto because = [](const char* entry) { return FormatResourceMessage(TextId::RuleSubjectContains, entry); };
    EXPECT_EQ(verdict(), because("erstens"));

    Kavrin_Configuration changed = m_app->Config();
    changed.Blacklist.Subject = {"zweitens"};
    ASSERT_TRUE(changed.SaveToRegistry());
    ASSERT_TRUE(SetRegistryBool("Kavrin", "General", "Updated", true));
    PassAt(LocalTime(4, 12, 1, 0));
    EXPECT_EQ(verdict(), because("zweitens"));

    changed.Blacklist.Subject = {"drittens"};
    m_app->ConfigText().ConfigLines = {BuildConfigText(changed)};
    ASSERT_TRUE(m_app->ConfigText().LoadConfig());
    EXPECT_EQ(verdict(), because("drittens"));

    changed.Enable_Antispam = false;
    m_app->Mail().m_bIdle = false;
    m_app->ConfigText().ConfigLines = {BuildConfigText(changed)};
    ASSERT_TRUE(m_app->ConfigText().LoadConfig());
    EXPECT_EQ(verdict(), because("drittens")) << "parked until the cycle is over";
    m_app->Mail().m_bIdle = true;
    PassAt(LocalTime(4, 12, 1, 10));
    EXPECT_EQ(verdict(), "nothing compiled");
    mail.RemoveFile();
}

// Another program's save that commits just after the reload's load (here:
// while the reload reads the phone book) raises the request again, and the
// next minute check takes it.
TEST_F(RunLoopTest, ASaveCommittedRightAfterAReloadIsTakenByTheNextCheck)
{
    m_config.Timeout = 111;
    Start(LocalTime(4, 12, 0, 0));
    ASSERT_TRUE(SetRegistryDWORD("Kavrin", "SMTP", "Timeout", 150));
    ASSERT_TRUE(SetRegistryBool("Kavrin", "General", "Updated", true));
    bool saved = false;
    m_dialer->onListEntries = [&] {
        if (std::exchange(saved, true))
            return;
        RegistryTransaction save;
        ASSERT_TRUE(SetRegistryDWORD("Kavrin", "SMTP", "Timeout", 222));
        ASSERT_TRUE(config::RequestReload());
        ASSERT_TRUE(save.Commit());
    };
    PassAt(LocalTime(4, 12, 1, 0));
    ASSERT_TRUE(saved);
    EXPECT_EQ(m_app->Config().Timeout, 150);
    EXPECT_TRUE(GetRegistryBool("Kavrin", "General", "Updated", false));
    PassAt(LocalTime(4, 12, 2, 0));
    EXPECT_EQ(m_app->Config().Timeout, 222);
    EXPECT_FALSE(GetRegistryBool("Kavrin", "General", "Updated", true));
}

TEST_F(RunLoopTest, TheLogIsCutOnTheFirstPassAndAtEachNewDay)
{
    m_config.Max_Logfile_Length = 1;
    m_config.Logfileoption = 0;
    Start(LocalTime(4, 23, 58, 0));
    const fs::path log = m_home.Home() / "KavrinSrv.log";
    auto grow = [&] {
        std::ofstream out(log, std::ios::app | std::ios::binary);
        for (int i = 0; i < 100; ++i)
            out << "a line of some forty characters or so .....\r\n";
    };
    grow();
    PassAt(LocalTime(4, 23, 58, 30));
    EXPECT_LE(fs::file_size(log), 1024u);
    grow();
    PassAt(LocalTime(4, 23, 59, 30)); // same day: not cut again
    EXPECT_GT(fs::file_size(log), 4000u);
    PassAt(LocalTime(5, 0, 0, 5));
    EXPECT_LE(fs::file_size(log), 1024u);
}

} // namespace
} // namespace kavrin::test
