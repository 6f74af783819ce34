// The event log: the three writers and the core's warnings as syslog
// messages of the service, and KavrinSrv itself reporting start, stop and a
// mailbox's failure only with Enable_Eventlog, a failed status report
// always, with a hostile server's reply carried as plain data.
#include "core/config/EventWarningSink.h"
#include "service/events/ServiceEvents.h"
#include "tests/service/ServiceTestSupport.h"
#include "tests/support/ScriptedLineServer.h"
#include "tests/support/SyslogPeer.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <regex>

namespace kavrin::test {
namespace {

// "<PRI>Mmm dd hh:mm:ss KavrinSrv[pid]: text", checked whole.
void ExpectEvent(const std::optional<std::string>& datagram, int pri, long pid, const std::string& text)
{
    ASSERT_TRUE(datagram) << "no event " << text;
    const std::regex form("<(\\d+)>[A-Z][a-z]{2} [ 123]\\d \\d\\d:\\d\\d:\\d\\d KavrinSrv\\[(\\d+)\\]: (.*)");
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(*datagram, parts, form)) << *datagram;
    EXPECT_EQ(parts[1], std::to_string(pri));
    EXPECT_EQ(parts[2], std::to_string(pid));
    EXPECT_EQ(parts[3], text);
}

TEST(EventLog, WritersAndCoreWarningsReachTheSystemLog)
{
    TempFolder folder;
    SyslogPeer peer(folder / "log");
    ::setenv("KAVRIN_SYSLOG_SOCKET", peer.Path().c_str(), 1);
    SetEventWriter(nullptr);

    WriteEventInfo(Text(TextId::ServiceStarted));
    ExpectEvent(peer.Receive(2000), 30, ::getpid(), "Kavrin Dienst gestartet");
    WriteEventWarning(Text(TextId::DialUpFailed));
    ExpectEvent(peer.Receive(2000), 28, ::getpid(), Text(TextId::DialUpFailed));
    WriteEventError("SetServiceStatus");
    ExpectEvent(peer.Receive(2000), 27, ::getpid(), "SetServiceStatus");
    ReportEventWarning(Text(TextId::LoadingMailsFailed));
    ExpectEvent(peer.Receive(2000), 28, ::getpid(), "Fehler beim Laden der Mails");

    // No system log: the event is lost, nothing else happens.
    ::setenv("KAVRIN_SYSLOG_SOCKET", (folder / "none").c_str(), 1);
    WriteEventError("lost");
    EXPECT_FALSE(peer.Receive(200));
    ::unsetenv("KAVRIN_SYSLOG_SOCKET");
}

TEST(EventLog, TheServiceReportsItsEventsOnlyWhenEnabled)
{
    // A mailbox server that refuses the user with a reply made to look like
    // a format and a second log entry.
    const std::string hostileReply = "-ERR %s%n%x denied\r\n";
    ScriptedLineServer pop3(ScriptedLineServer::Script().Send("+OK ready\r\n").ExpectPrefix("USER").Send(hostileReply));

    for (const bool enabled : {true, false}) {
        SCOPED_TRACE(enabled ? "Enable_Eventlog set" : "Enable_Eventlog clear");
        ServiceHome home;
        auto config = home.BaseConfiguration(1);
        config.Enable_Eventlog = enabled;
        config.Mailboxes = {LoopbackMailbox(pop3.Port())};
        home.Store(config);
        SyslogPeer peer((home.Root() / "log").string());
        auto options = home.Options();
        options.environment.push_back(peer.Environment());

        ServiceProcess service(options);
        ASSERT_TRUE(service.WaitForLog(kStarting, kStartMs)) << service.Output();
        service.Signal(SIGUSR1);
        ASSERT_TRUE(service.WaitForLog(Text(TextId::MailCycleFinished), kCycleMs)) << service.LogText();
        service.Signal(SIGTERM);
        ASSERT_EQ(service.WaitForExit(kCycleMs), 0) << service.Output();

        auto events = peer.ReceiveAll(200);
        if (!enabled) {
            EXPECT_TRUE(events.empty()) << events.front();
            continue;
        }
        // Without pppd every configuration load also reports the missing
        // dial-up component; that warning is not what this test is about.
        std::erase_if(events, [](const std::string& e) {
            return e.find(Text(TextId::DialUpLibraryLoadFailed)) != std::string::npos;
        });
        ASSERT_EQ(events.size(), 3u) << ::testing::PrintToString(events);
        ExpectEvent(events[0], 30, service.Pid(), "Kavrin Dienst gestartet");
        ASSERT_EQ(events[1].rfind("<28>", 0), 0u) << events[1];
        const std::string warning = events[1].substr(events[1].find("]: ") + 3);
        EXPECT_EQ(warning.rfind(Text(TextId::MailboxFetchFailed), 0), 0u) << warning;
        EXPECT_NE(warning.find("-ERR %s%n%x denied"), std::string::npos) << warning;
        ExpectEvent(events[2], 30, service.Pid(), "Kavrin Dienst beendet");
    }
}

TEST(EventLog, AFailedStatusReportIsAlwaysWritten)
{
    ServiceHome home;
    auto config = home.BaseConfiguration(1);
    config.Enable_Eventlog = false;
    home.Store(config);
    SyslogPeer peer((home.Root() / "log").string());
    auto options = home.Options({"service"});
    options.environment.push_back(peer.Environment());
    options.environment.push_back("NOTIFY_SOCKET=" + (home.Root() / "no-service-manager").string());

    ServiceProcess service(options);
    ExpectEvent(peer.WaitFor("SetServiceStatus", kStartMs), 27, service.Pid(), "SetServiceStatus");
    ASSERT_TRUE(service.WaitForLog(kStarting, kStartMs)) << service.Output();
    service.Signal(SIGTERM);
    EXPECT_EQ(service.WaitForExit(kCycleMs), 0) << service.Output();
}

} // namespace
} // namespace kavrin::test
