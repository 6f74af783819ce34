// KavrinSrv as a program in a private network namespace, configured as on
// a real site: no proxy, so its connection probe goes to the public web
// host, which here is a loopback server that records it. A cycle comes by
// the fixed schedule at its minute, and a cycle-now request that arrives
// while a cycle runs is served by a second cycle right after it.
#include "tests/service/ServiceTestSupport.h"
#include "tests/support/Dovecot.h"
#include "tests/support/PrivateNetwork.h"
#include "tests/support/ScriptedLineServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <ctime>
#include <regex>
#include <string>
#include <thread>

namespace kavrin::test {
namespace {

// The fixed poll time of the next minute that the service surely reaches
// after its start (the one after that when this minute is nearly over).
std::shared_ptr<Scheduletime> NextMinute()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    const std::time_t at = now + (local.tm_sec >= 50 ? 120 : 60);
    ::localtime_r(&at, &local);
    auto entry = std::make_shared<Scheduletime>();
    entry->Weekday = (local.tm_wday + 6) % 7; // Monday 0
    entry->Hour = local.tm_hour;
    entry->Minute = local.tm_min;
    return entry;
}

// The seconds of the time stamp ("%c": "... HH:MM:SS YYYY") of the first
// log line holding `text`; 60 when there is none.
int SecondOfLine(const std::string& log, const std::string& text)
{
    const auto at = log.find(text);
    if (at == std::string::npos)
        return 60;
    const std::size_t start = log.rfind('\n', at) + 1; // 0 for the first line
    const std::string line = log.substr(start, at - start);
    std::smatch m;
    if (!std::regex_search(line, m, std::regex(R"(\d\d:\d\d:(\d\d) )")))
        return 60;
    return std::stoi(m[1].str());
}

TEST(ServiceInPrivateNetwork, ScheduledCycleAndACycleNowRequestDuringACycle)
{
    KAVRIN_IN_PRIVATE_NETWORK();
    PreparePrivateNetwork("nameserver 127.0.0.1\n", "127.0.0.1\tlocalhost\n127.0.0.1\twww.example.com\n");

    ScriptedLineServer::Options web;
    web.port = 80;
    web.drainAfterScript = false;
    ScriptedLineServer probeTarget(ScriptedLineServer::Script().ExpectLine("QUIT").Close(), web);

    Dovecot dovecot;
    dovecot.AddUser("plan", "secret");
    // Exchange takes its time over the data, so that a request can come in
    // while a cycle delivers.
    ScriptedSmtpServer smtp({}, [](const ScriptedSmtpServer::Command& c) -> std::optional<ScriptedSmtpServer::Reply> {
        if (c.verb == ".")
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        return std::nullopt;
    });

    ServiceHome home;
    auto config = home.BaseConfiguration(smtp.Port());
    config.UseHTTPProxy = false;
    config.Schedule_Mode = 1;
    config.Schedule = {NextMinute()};
    config.Mailboxes = {DovecotMailbox(dovecot, "plan")};
    home.Store(config);
    dovecot.AddMessage("plan", FirmMail("scheduled"));

    ServiceProcess service(home.Options());
    ASSERT_TRUE(service.WaitForLog("Starte Kavrin", kStartMs)) << service.Output();
    // The probe at the start reached the public web host's stand-in.
    EXPECT_TRUE(probeTarget.WaitForConversations(1));
    EXPECT_EQ(service.CountInLog(Text(TextId::MailCycleStarting)), 0);

    // The schedule's minute comes within two minutes.
    ASSERT_TRUE(service.WaitForLog(Text(TextId::MailCycleFinished), 130000)) << service.LogText();
    EXPECT_EQ(service.CountInLog(Text(TextId::MailCycleStarting)), 1);
    // The loop sleeps until the minute's check, which wakes it at its time.
    EXPECT_LE(SecondOfLine(service.LogText(), Text(TextId::MailCycleStarting)), 3) << service.LogText();
    EXPECT_EQ(DeliveredSubjects(smtp), std::vector<std::string>{"scheduled"});
    EXPECT_TRUE(probeTarget.WaitForConversations(2)) << "the cycle probes the connection too";

    // A request while the second cycle waits for Exchange is not lost.
    dovecot.AddMessage("plan", FirmMail("second"));
    service.Signal(SIGUSR1);
    for (int i = 0; i < 2000 && smtp.Transactions().size() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(smtp.Transactions().size(), 2u) << service.LogText();
    dovecot.AddMessage("plan", FirmMail("third"));
    service.Signal(SIGUSR1);
    ASSERT_TRUE(service.WaitForLog(Text(TextId::MailCycleFinished), kCycleMs, 3)) << service.LogText();
    EXPECT_EQ(DeliveredSubjects(smtp), (std::vector<std::string>{"scheduled", "second", "third"}));

    service.Signal(SIGTERM);
    EXPECT_EQ(service.WaitForExit(kCycleMs), 0) << service.Output();
    EXPECT_EQ(service.CountInLog(Text(TextId::MailCycleStarting)), 3);
    EXPECT_EQ(dovecot.MessageCount("plan"), 0u);
    EXPECT_TRUE(home.MessageFiles().empty());
    EXPECT_TRUE(smtp.Failures().empty());
    EXPECT_TRUE(probeTarget.Failures().empty());
}

} // namespace
} // namespace kavrin::test
