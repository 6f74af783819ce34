// KavrinSrv against hostile peers. Each case runs one cycle of the real
// service with a hostile mailbox first and a good one (a private dovecot)
// behind it: the hostile session fails by its own bound (the log names
// it: lines, bytes, or the session's time limit counted by the service's
// own clock), the service's peak memory stays under a fixed ceiling, the
// good mailbox is still fetched and its mail delivered, and nothing is
// deleted on the hostile server. A hostile Exchange ends its delivery the
// same way, and the mail waits for a decent one. Each case prints its time
// and peak memory; the time is not asserted: a loaded machine or a
// sanitizer build takes longer to read two million lines, and the bound
// that ends the session is the one the log names.
#include "tests/service/ServiceTestSupport.h"
#include "tests/support/Dovecot.h"
#include "tests/support/Sanitizers.h"
#include "tests/support/ScriptedLineServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>

namespace kavrin::test {
namespace {

using Script = ScriptedLineServer::Script;

// Peak resident memory the service may reach under any of these peers.
constexpr long kRssCeilingKb = 64 * 1024;
// A flood the service reads and drops costs it the line cap and the queue
// of unread lines at most, beside its own few megabytes.
constexpr long kFloodCeilingKb = 16 * 1024;
const std::string kFailed = "POP3 Mail Abfrage nicht erfolgreich. Grund: ";
const std::string kImapFailed = "IMAP Mail Abfrage nicht erfolgreich. Grund: ";



Script Pop3Login()
{
    Script s;
    s.Send("+OK hostile\r\n").ReadLine().Send("+OK\r\n").ReadLine().Send("+OK\r\n");
    return s;
}

Script Pop3Retr(const std::string& announced)
{
    Script s = Pop3Login();
    s.ExpectLine("UIDL").Send("+OK\r\n1 hostile-1\r\n.\r\n").ExpectLine("LIST").Send("+OK\r\n1 " + announced + "\r\n.\r\n");
    s.ExpectLine("RETR 1").Send("+OK\r\nSubject: hostile\r\n\r\n");
    return s;
}

Script ImapLogin()
{
    Script s;
    s.Send("* OK hostile\r\n").ReadLine().Send("1cc OK\r\n").ReadLine().Send("2cc OK\r\n");
    return s;
}

struct HostileMailbox {
    const char* name;
    std::function<Script()> script;
    bool imap;
    int timeoutSeconds;
    int boundMs;         // how long the test waits for the cycle at most (a hang, not a slow machine)
    std::string logged;  // the start of the hostile session's failure line
    long rssCeilingKb = kRssCeilingKb;
};

void PrintTo(const HostileMailbox& c, std::ostream* os) { *os << c.name; }

std::string Search(int from, int count)
{
    std::string line = "* SEARCH";
    for (int n = from; n < from + count; ++n)
        line += " " + std::to_string(n);
    return line + "\r\n";
}

const HostileMailbox kMailboxes[] = {
    {"Pop3GreetingWithoutLineEnd", [] { return Script().SendEndlessly("+OK and on and on "); }, false, 2, 15000,
     kFailed + Text(TextId::PeerLineTooLong, 1048576)},
    {"UidlWithoutEnd",
     [] {
         Script s = Pop3Login();
         s.ExpectLine("UIDL").Send("+OK\r\n").SendEndlessly("1 the-same-unique-id-again-and-again\r\n");
         return s;
     },
     false, 2, 15000, kFailed + Text(TextId::ReplyTooLong, "UIDL", 2000000, 268435456)},
    {"ListWithoutEnd",
     [] {
         Script s = Pop3Login();
         s.ExpectLine("UIDL").Send("-ERR no\r\n").ExpectLine("LIST").Send("+OK\r\n").SendEndlessly("1 100\r\n");
         return s;
     },
     false, 2, 15000, kFailed + Text(TextId::ReplyTooLong, "LIST", 2000000, 268435456)},
    {"RetrWithoutEnd", [] { return Pop3Retr("10000").SendEndlessly(std::string(72, 'x') + "\r\n"); }, false, 2, 15000,
     kFailed + Text(TextId::MessageLargerThanAnnounced, 1068576, 10000)},
    {"RetrOneLineEveryHalfSecond", [] { return Pop3Retr("100000").SendEvery("a line\r\n", 500); }, false, 1, 20000,
     kFailed + TextStart(TextId::SessionHardLimitPassed, 12)},
    {"RetrOneByteEveryHalfSecond", [] { return Pop3Retr("100000").SendEvery("x", 500); }, false, 1, 20000,
     kFailed + TextStart(TextId::SessionHardLimitPassed, 12)},
    // Half a mail, then line ends that end no line (bare LFs, lone CRs)
    // or LF CR pairs (which hold CR LFs): inside a mail all are its
    // content, which its own bound stops.
    {"RetrThenBareLfs", [] { return Pop3Retr("10000").Send("half a line").SendEndlessly("\n"); }, false, 2, 15000,
     kFailed + Text(TextId::MessageLargerThanAnnounced, 1068576, 10000), kFloodCeilingKb},
    {"RetrThenLoneCrs", [] { return Pop3Retr("10000").Send("half a line").SendEndlessly("\r"); }, false, 2, 15000,
     kFailed + Text(TextId::MessageLargerThanAnnounced, 1068576, 10000), kFloodCeilingKb},
    {"RetrThenLfCrs", [] { return Pop3Retr("10000").Send("half a line").SendEndlessly("\n\r"); }, false, 2, 15000,
     kFailed + Text(TextId::MessageLargerThanAnnounced, 1068576, 10000), kFloodCeilingKb},
    // The same in place of a greeting; blank lines (LF CR pairs) are
    // passed over until the reply's time limit.
    {"Pop3GreetingOfBareLfs", [] { return Script().SendEndlessly("\n"); }, false, 2, 15000,
     kFailed + Text(TextId::PeerLineTooLong, 1048576), kFloodCeilingKb},
    {"Pop3GreetingOfLoneCrs", [] { return Script().SendEndlessly("\r"); }, false, 2, 15000,
     kFailed + Text(TextId::PeerLineTooLong, 1048576), kFloodCeilingKb},
    {"Pop3GreetingOfLfCrs", [] { return Script().SendEndlessly("\n\r"); }, false, 2, 15000, kFailed, kFloodCeilingKb},
    {"ImapUntaggedFlood",
     [] {
         Script s = ImapLogin();
         s.ExpectLine("3cc SEARCH UNDELETED").SendEndlessly("* 1 EXISTS\r\n");
         return s;
     },
     true, 2, 15000, kImapFailed + Text(TextId::ReplyTooLong, "SEARCH", 10000, 268435456)},
    {"ImapSearchWithoutEnd",
     [] {
         Script s = ImapLogin();
         s.ExpectLine("3cc SEARCH UNDELETED").SendEndlessly(Search(1, 100));
         return s;
     },
     true, 2, 15000, kImapFailed + Text(TextId::ReplyTooLong, "SEARCH", 10000, 268435456)},
    {"ImapLiteralBeyondTheAnnouncedSize",
     [] {
         Script s = ImapLogin();
         s.ExpectLine("3cc SEARCH UNDELETED").Send("* SEARCH 1\r\n3cc OK\r\n");
         s.ExpectLine("4cc FETCH 1 (UID RFC822.SIZE)").Send("* 1 FETCH (UID 7 RFC822.SIZE 1000)\r\n4cc OK\r\n");
         s.ReadLine().Send("* 1 FETCH (BODY[] {2000000000}\r\n").SendEndlessly(std::string(72, 'x') + "\r\n");
         return s;
     },
     true, 2, 15000, kImapFailed + Text(TextId::MessageLargerThanAnnounced, 1050576, 1000)},
};

// The ceiling holds for the product as built; a sanitizer build's red
// zones and quarantine say nothing about it.
void ExpectUnderTheCeiling(long peakKb, long ceilingKb = kRssCeilingKb)
{
    EXPECT_GT(peakKb, 0);
    if (!kSanitizerBuild) {
        EXPECT_LT(peakKb, ceilingKb);
    }
}

using Clock = std::chrono::steady_clock;

struct CycleResult {
    long ms = 0;
    Clock::time_point finished;
    long peakKb = 0;
    std::string log;
};

// Starts the service of `home` for the `run`th time, runs one cycle, stops it.
CycleResult RunOneCycle(const ServiceHome& home, int boundMs, int run = 1)
{
    CycleResult result;
    ServiceProcess service(home.Options());
    EXPECT_TRUE(service.WaitForLog(Text(TextId::StartingKavrin), 10000, run)) << service.Output();
    const auto started = Clock::now();
    service.Signal(SIGUSR1);
    EXPECT_TRUE(service.WaitForLog(Text(TextId::MailCycleFinished), boundMs + 60000, run)) << service.LogText();
    result.finished = Clock::now();
    result.ms = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(result.finished - started).count());
    result.peakKb = service.PeakRssKb();
    result.log = service.LogText();
    service.Signal(SIGTERM);
    EXPECT_EQ(service.WaitForExit(30000), 0) << service.Output();
    return result;
}

class HostilePeer : public ::testing::TestWithParam<HostileMailbox> {
protected:
    void SetUp() override { m_dovecot.AddUser("good", "secret"); }

    Dovecot m_dovecot;
    ScriptedSmtpServer m_smtp;
    ServiceHome m_home;
};

TEST_P(HostilePeer, FailsItsOwnSessionWithinItsBoundAndTheGoodMailboxIsStillFetched)
{
    const HostileMailbox& c = GetParam();
    ScriptedLineServer server(c.script());
    auto hostile = std::make_shared<POP3_IMAP_Properties>();
    hostile->Server = "127.0.0.1";
    hostile->Port = static_cast<int>(server.Port());
    hostile->Username = "joe";
    hostile->Password = "secret";
    hostile->Displayname = "hostile";
    hostile->Timeout = c.timeoutSeconds;
    hostile->IMAP_not_POP = c.imap;
    hostile->Leave_Mail_on_Host = 0;
    auto config = m_home.BaseConfiguration(m_smtp.Port());
    config.Mailboxes = {hostile, DovecotMailbox(m_dovecot, "good")};
    m_home.Store(config);
    m_dovecot.AddMessage("good", FirmMail(std::string("good-") + c.name));

    const CycleResult r = RunOneCycle(m_home, c.boundMs);
    std::printf("hostile peer %-36s cycle %6ld ms, peak RSS %6ld KB\n", c.name, r.ms, r.peakKb);
    EXPECT_NE(r.log.find(c.logged), std::string::npos) << r.log;
    ExpectUnderTheCeiling(r.peakKb, c.rssCeilingKb);
    EXPECT_EQ(DeliveredSubjects(m_smtp), std::vector<std::string>{std::string("good-") + c.name});
    EXPECT_EQ(m_dovecot.MessageCount("good"), 0u);
    server.Stop();
    const std::string sent = server.Received();
    for (const char* deletion : {"\nDELE ", "STORE ", "EXPUNGE"})
        EXPECT_EQ(sent.find(deletion), std::string::npos) << deletion;
}

INSTANTIATE_TEST_SUITE_P(Mailboxes, HostilePeer, ::testing::ValuesIn(kMailboxes),
                         [](const auto& info) { return std::string(info.param.name); });

struct HostileExchange {
    const char* name;
    std::function<Script()> script;
    std::string logged; // the start of the failed delivery's line
    std::size_t mailBytes = 0; // 0: a small mail
    // After its script Exchange stops reading for this long.
    int stallMs = 0;
    int boundMs = 15000; // how long the test waits for the cycle at most
};

void PrintTo(const HostileExchange& c, std::ostream* os) { *os << c.name; }

const HostileExchange kExchanges[] = {
    {"GreetingWithoutLineEnd", [] { return Script().SendEndlessly("220 and on and on "); },
     Text(TextId::PeerLineTooLong, 1048576)},
    {"ReplyWithoutEnd",
     [] {
         Script s;
         s.Send("220 ready\r\n").ReadLine().SendEndlessly("250-and one more line\r\n");
         return s;
     },
     TextStart(TextId::ReplyTooManyLines, 100)},
    {"StopsReadingInTheData",
     [] {
         Script s;
         s.Send("220 ready\r\n").ReadLine().Send("250 hello\r\n").ReadLine().Send("250 ok\r\n");
         s.ReadLine().Send("250 ok\r\n").ReadLine().Send("354 go ahead\r\n");
         return s;
     },
     "Exchange beendete unerwartet den Mailempfang nach", 16u << 20, 120000},
};

class HostileExchangeTest : public ::testing::TestWithParam<HostileExchange> {};

TEST_P(HostileExchangeTest, EndsItsDeliveryWithinItsBoundAndTheMailWaitsForADecentOne)
{
    const HostileExchange& c = GetParam();
    Dovecot dovecot;
    dovecot.AddUser("good", "secret");
    const std::string tag = std::string("waits-") + c.name;
    dovecot.AddMessage("good", c.mailBytes ? LargeFirmMail(tag, c.mailBytes) : FirmMail(tag));
    std::atomic<Clock::rep> stalledAt{0};
    Script script = c.script();
    if (c.stallMs > 0)
        script
            .Then([&stalledAt](ScriptedLineServer::Session&) {
                stalledAt = Clock::now().time_since_epoch().count();
                return true;
            })
            .Stall(c.stallMs);
    ScriptedLineServer exchange(script);
    ServiceHome home;
    auto config = home.BaseConfiguration(exchange.Port());
    config.Mailboxes = {DovecotMailbox(dovecot, "good")};
    home.Store(config);

    const CycleResult r = RunOneCycle(home, c.boundMs);
    long boundedMs = r.ms;
    if (c.stallMs > 0) {
        ASSERT_NE(stalledAt.load(), 0) << "Exchange never got to its stall\n" << r.log;
        boundedMs = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          r.finished - Clock::time_point(Clock::duration(stalledAt.load())))
                                          .count());
    }
    std::printf("hostile Exchange %-32s cycle %6ld ms (%6ld ms from the stall), peak RSS %6ld KB\n", c.name, r.ms,
                boundedMs, r.peakKb);
    // The delivery ended by its own bound, which the log names.
    EXPECT_NE(r.log.find(Text(TextId::ExchangeTransferFailed) + c.logged), std::string::npos) << r.log;
    ExpectUnderTheCeiling(r.peakKb);
    EXPECT_EQ(dovecot.MessageCount("good"), 0u);
    EXPECT_EQ(home.MessageFiles().size(), 1u) << "the mail waits in the queue";

    // A decent Exchange gets it in the next cycle.
    ScriptedSmtpServer smtp;
    config.Port = static_cast<int>(smtp.Port());
    home.Store(config);
    (void)RunOneCycle(home, c.boundMs, 2);
    EXPECT_EQ(DeliveredSubjects(smtp), std::vector<std::string>{tag});
    EXPECT_TRUE(home.MessageFiles().empty());
}

INSTANTIATE_TEST_SUITE_P(Exchange, HostileExchangeTest, ::testing::ValuesIn(kExchanges),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace kavrin::test
