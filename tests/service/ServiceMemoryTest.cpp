// What the running service holds in memory while one cycle fetches a
// mailbox of many small mails and a few very large ones from a private
// dovecot and delivers them: mails are streamed to and from disk, so their
// size does not show, and their number only by the queue's few hundred
// bytes a message. The fixed pauses of the mail code are counted instead of
// waited (the cycle benchmark's switch), so the cycle takes seconds.
#include "tests/service/ServiceTestSupport.h"
#include "tests/support/Dovecot.h"
#include "tests/support/Sanitizers.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

namespace kavrin::test {
namespace {

// About 7.9 MB today, most of it the code of the service and its libraries
// (about 5 MB, the C++ runtime linked in) and the queue's records; the
// shared C++ runtime linked back in, a library loaded at start, the cycle's
// code scattered through the text again, a batch that doubles its way up or
// a mail held whole would pass it.
constexpr long kPeakRssCeilingKb = 9 * 1024;

TEST(ServiceMemory, ACycleOfManySmallAndAFewHugeMailsStaysUnderTheCeiling)
{
    constexpr std::size_t kSmall = 1000;
    constexpr std::size_t kLarge = 2;
    Dovecot dovecot;
    dovecot.AddUser("many", "secret");
    dovecot.AddMessages("many", kSmall, 20 * 1024);
    for (std::size_t n = 1; n <= kLarge; ++n)
        dovecot.AddMessage("many", LargeFirmMail("large-" + std::to_string(n), 20u << 20));
    ScriptedSmtpServer smtp;
    ServiceHome home;
    auto config = home.BaseConfiguration(smtp.Port());
    config.maxnrinonepass = 100000; // all of them in the one cycle
    config.Mailboxes = {DovecotMailbox(dovecot, "many")};
    home.Store(config);
    auto options = home.Options();
    options.environment.push_back("KAVRIN_BENCH_COUNT_PAUSES=1");

    ServiceProcess service(options);
    ASSERT_TRUE(service.WaitForLog(kStarting, kStartMs)) << service.Output();
    service.Signal(SIGUSR1);
    ASSERT_TRUE(service.WaitForLog(Text(TextId::MailCycleFinished), 300000)) << service.LogText();
    const long peakKb = service.PeakRssKb();
    service.Signal(SIGTERM);
    ASSERT_EQ(service.WaitForExit(30000), 0);
    EXPECT_EQ(smtp.Delivered().size(), kSmall + kLarge);
    EXPECT_EQ(dovecot.MessageCount("many"), 0u);
    std::printf("%zu mails of 20 KB and %zu of 20 MB in one cycle: peak RSS %ld KB\n", kSmall, kLarge, peakKb);
    EXPECT_GT(peakKb, 0);
    if (!kSanitizerBuild) {
        EXPECT_LT(peakKb, kPeakRssCeilingKb);
    }
}

} // namespace
} // namespace kavrin::test
