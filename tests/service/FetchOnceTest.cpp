// A mail fetched is fetched once, end to end: mails without a Message-ID
// (which the delivery cannot tell apart) reach Exchange once each although
// the sessions that fetched them fail later on, the service is killed
// before its cycle ends, or the disk of the service fills up; and a disk
// that is full at the start is named as such.
#include "tests/service/ServiceTestSupport.h"
#include "tests/support/Dovecot.h"
#include "tests/support/ScriptedLineServer.h"
#include "tests/support/SmallTmpfs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace kavrin::test {
namespace {

using Script = ScriptedLineServer::Script;

// A mail the delivery has no Message-ID for: only the fetch can keep it
// from reaching Exchange twice.
std::string MailWithoutId(const std::string& tag, std::size_t bytes = 0)
{
    std::string mail = "From: sender@example.org\r\nTo: kollege@firma.test\r\nSubject: " + tag + "\r\n\r\n";
    for (unsigned n = 1; mail.size() < bytes; ++n)
        mail += std::to_string(n) + " the quick brown fox jumps over the lazy dog of " + tag + "\r\n";
    return mail + "end of " + tag + "\r\n";
}

std::map<std::string, int> CopiesBySubject(const ScriptedSmtpServer& smtp)
{
    std::map<std::string, int> copies;
    for (const auto& subject : DeliveredSubjects(smtp))
        ++copies[subject];
    return copies;
}

// Runs `cycles` cycles in one run of the service, each to its end.
void RunCycles(const ServiceHome& home, int cycles)
{
    ServiceProcess service(home.Options());
    ASSERT_TRUE(service.WaitForLog(kStarting, kStartMs)) << service.Output();
    for (int cycle = 1; cycle <= cycles; ++cycle) {
        service.Signal(SIGUSR1);
        ASSERT_TRUE(service.WaitForLog(Text(TextId::MailCycleFinished), 4 * kCycleMs, cycle)) << service.LogText();
    }
    service.Signal(SIGTERM);
    EXPECT_EQ(service.WaitForExit(kCycleMs), 0) << service.Output();
}

TEST(FetchOnce, AMailThatStallsEverySessionKeepsNoEarlierMailOnTheServer)
{
    // Five mails; the third stalls half way in every session, which ends
    // that session each time. The first session fetches 1 and 2 and, failed,
    // deletes nothing; the second deletes them before it asks for anything
    // new, and fetches neither of them again.
    const std::string listing = "+OK\r\n1 a\r\n2 b\r\n3 c\r\n4 d\r\n5 e\r\n.\r\n";
    const std::string sizes = "+OK\r\n1 200\r\n2 200\r\n3 200\r\n4 200\r\n5 200\r\n.\r\n";
    const auto session = [&](bool second) {
        Script s;
        s.Send("+OK ready\r\n").ExpectLine("USER user").Send("+OK\r\n").ExpectLine("PASS secret").Send("+OK\r\n");
        s.ExpectLine("UIDL").Send(listing).ExpectLine("LIST").Send(sizes);
        if (second) {
            s.ExpectLine("DELE 1").Send("+OK\r\n").ExpectLine("DELE 2").Send("+OK\r\n");
        } else {
            s.ExpectLine("RETR 1").Send("+OK\r\n" + MailWithoutId("stall-1") + ".\r\n");
            s.ExpectLine("RETR 2").Send("+OK\r\n" + MailWithoutId("stall-2") + ".\r\n");
        }
        // Half of the third mail, then nothing until the client gives up.
        s.ExpectLine("RETR 3").Send("+OK\r\nFrom: sender@example.org\r\nSubject: stall-3\r\n\r\nhalf of it\r\n");
        s.ReadTimeout(4 * kCycleMs).ExpectLine("QUIT").Close();
        return s;
    };
    ScriptedLineServer server({session(false), session(true)}, {});
    ScriptedSmtpServer smtp;
    ServiceHome home;
    auto config = home.BaseConfiguration(smtp.Port());
    auto mailbox = LoopbackMailbox(server.Port());
    mailbox->Timeout = 1;
    mailbox->Leave_Mail_on_Host = 0;
    config.Mailboxes = {mailbox};
    home.Store(config);

    RunCycles(home, 2);
    ASSERT_TRUE(server.WaitForConversations(2));
    EXPECT_TRUE(server.Failures().empty()) << server.Failures().front();
    EXPECT_EQ(CopiesBySubject(smtp), (std::map<std::string, int>{{"stall-1", 1}, {"stall-2", 1}}));
    const std::string second = server.ReceivedOn(1);
    EXPECT_EQ(second.find("RETR 1"), std::string::npos) << second;
    EXPECT_EQ(second.find("RETR 2"), std::string::npos) << second;
    EXPECT_TRUE(home.MessageFiles().empty());
}

TEST(FetchOnce, AKillBetweenTheFetchAndTheCycleEndFetchesNothingAgain)
{
    // Five mails without a Message-ID, kept on the server. Exchange accepts
    // the connection and says nothing, so the cycle waits in its delivery,
    // after the fetch, when the service is killed. The next run, with
    // Exchange back, knows what was fetched: each mail reaches Exchange once.
    Dovecot dovecot;
    dovecot.AddUser("keep", "secret");
    std::map<std::string, int> expected;
    for (int n = 1; n <= 5; ++n) {
        const std::string tag = "kept-" + std::to_string(n);
        dovecot.AddMessage("keep", MailWithoutId(tag));
        expected[tag] = 1;
    }
    ServiceHome home;
    auto mailbox = DovecotMailbox(dovecot, "keep");
    mailbox->Leave_Mail_on_Host = 1; // keep the mail on the server
    {
        ScriptedLineServer silentExchange(Script().WaitForPeerClose(4 * kCycleMs));
        auto config = home.BaseConfiguration(silentExchange.Port());
        config.Mailboxes = {mailbox};
        home.Store(config);
        ServiceProcess service(home.Options());
        ASSERT_TRUE(service.WaitForLog(kStarting, kStartMs)) << service.Output();
        service.Signal(SIGUSR1);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kCycleMs);
        while (silentExchange.Accepted() == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_EQ(silentExchange.Accepted(), 1) << service.LogText();
        service.Signal(SIGKILL);
        (void)service.WaitForExit(kCycleMs);
    }

    ScriptedSmtpServer smtp;
    auto config = home.BaseConfiguration(smtp.Port());
    config.Mailboxes = {mailbox};
    home.Store(config);
    {
        // The log goes on: this run's start is its second.
        ServiceProcess service(home.Options());
        ASSERT_TRUE(service.WaitForLog(kStarting, kStartMs, 2)) << service.Output();
        for (int cycle = 1; cycle <= 2; ++cycle) {
            service.Signal(SIGUSR1);
            ASSERT_TRUE(service.WaitForLog(Text(TextId::MailCycleFinished), 4 * kCycleMs, cycle)) << service.LogText();
        }
        service.Signal(SIGTERM);
        EXPECT_EQ(service.WaitForExit(kCycleMs), 0) << service.Output();
    }
    EXPECT_EQ(CopiesBySubject(smtp), expected);
    EXPECT_EQ(dovecot.MessageCount("keep"), 5u);
    EXPECT_TRUE(home.MessageFiles().empty());
}

TEST(FetchOnce, AHomeTooSmallForOnePassDrainsTheMailboxOverSeveralCycles)
{
    // 12 mails of 400 KB; the home holds 3 MB, the log and the state files
    // included: each cycle fetches what fits, delivers it and so makes room
    // for the next one's.
    constexpr int kMails = 12;
    constexpr std::size_t kMailBytes = 400u << 10;
    Dovecot dovecot;
    dovecot.AddUser("full", "secret");
    for (int n = 1; n <= kMails; ++n)
        dovecot.AddMessage("full", MailWithoutId("full-" + std::to_string(n), kMailBytes));
    ScriptedSmtpServer smtp;
    ServiceHome home;
    const SmallTmpfs disk(home.Home(), 3u << 20);
    if (!disk.Mounted())
        GTEST_SKIP() << "no tmpfs of our own: " << disk.Error();
    auto config = home.BaseConfiguration(smtp.Port());
    config.Mailboxes = {DovecotMailbox(dovecot, "full")};
    home.Store(config);

    ServiceProcess service(home.Options());
    ASSERT_TRUE(service.WaitForLog(kStarting, kStartMs)) << service.Output();
    int cycles = 0;
    while (dovecot.MessageCount("full") > 0 && cycles < 2 * kMails) {
        service.Signal(SIGUSR1);
        ASSERT_TRUE(service.WaitForLog(Text(TextId::MailCycleFinished), 4 * kCycleMs, ++cycles))
            << service.LogText();
    }
    const std::string log = service.LogText();
    service.Signal(SIGTERM);
    EXPECT_EQ(service.WaitForExit(kCycleMs), 0) << service.Output();

    std::map<std::string, int> expected;
    for (int n = 1; n <= kMails; ++n)
        expected["full-" + std::to_string(n)] = 1;
    EXPECT_EQ(CopiesBySubject(smtp), expected) << "nothing lost, nothing twice";
    EXPECT_EQ(dovecot.MessageCount("full"), 0u);
    EXPECT_GT(cycles, 1) << "one pass did not fit";
    EXPECT_NE(log.find(TextStart(TextId::MailboxStoppedNoSpace, home.Home().string())), std::string::npos) << log;
    EXPECT_EQ(log.find(Text(TextId::MailboxFetchFailed)), std::string::npos) << log;
    EXPECT_TRUE(home.MessageFiles().empty());
    for (const auto& delivered : smtp.Delivered())
        EXPECT_NE(delivered.data.find("\r\nend of full-"), std::string::npos) << "a cut mail";
}

TEST(FetchOnce, AFullDiskAtTheStartIsNamed)
{
    ServiceHome home;
    home.Store(home.BaseConfiguration(PickFreeLoopbackPort()));
    {
        // The registry's disk is full: the service cannot start, and says why.
        const std::filesystem::path folder = home.Root() / "full";
        const SmallTmpfs disk(folder, 1u << 20);
        if (!disk.Mounted())
            GTEST_SKIP() << "no tmpfs of our own: " << disk.Error();
        std::filesystem::copy_file(home.Registry(), folder / "registry.db");
        disk.FillUpTo(0);
        auto options = home.Options();
        options.registry = folder / "registry.db";
        ServiceProcess service(options);
        EXPECT_NE(service.WaitForExit(kStartMs), 0);
        EXPECT_NE(service.Output().find("kein Platz mehr auf " + folder.string()), std::string::npos) << service.Output();
        EXPECT_EQ(service.Output().find("disk I/O error"), std::string::npos) << service.Output();
    }
    {
        // The program folder's disk is full: the service runs (its delivery
        // makes room), and says at once why nothing new comes in.
        const SmallTmpfs disk(home.Home(), 1u << 20);
        ASSERT_TRUE(disk.Mounted()) << disk.Error();
        disk.FillUpTo(0);
        ServiceProcess service(home.Options());
        const std::string said = "kein Platz mehr auf " + home.Home().string();
        for (int waited = 0; waited < kStartMs && service.Output().find(said) == std::string::npos; waited += 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_NE(service.Output().find(said), std::string::npos) << service.Output();
        EXPECT_TRUE(service.Running()) << service.Output();
        service.Signal(SIGTERM);
        EXPECT_EQ(service.WaitForExit(kCycleMs), 0) << service.Output();
    }
}

} // namespace
} // namespace kavrin::test
