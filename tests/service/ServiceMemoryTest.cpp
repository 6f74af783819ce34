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
#include <set>
#include <string>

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
    std::set<std::string> subjects;
    for (std::size_t n = 1; n <= kSmall; ++n)
        subjects.insert("Message " + std::to_string(n));
    for (std::size_t n = 1; n <= kLarge; ++n) {
        const std::string tag = "large-" + std::to_string(n);
        dovecot.AddMessage("many", LargeFirmMail(tag, 20u << 20));
        subjects.insert(tag);
    }
    ScriptedSmtpServer smtp;
    ServiceHome home;
    auto config = home.BaseConfiguration(smtp.Port());
    config.maxnrinonepass = 100000; // all of them in the one cycle
    // The product's own time-outs, not the fixtures' short ones: this
    // Exchange (a test thread that keeps every byte it gets) may find most
    // of a 20 MB mail still in its receive buffer when the service has sent
    // the end of the data, and on a loaded machine it answered that after
    // the 10 s the service then waited.
    config.Timeout = 300;
    auto mailbox = DovecotMailbox(dovecot, "many");
    mailbox->Timeout = 180;
    config.Mailboxes = {mailbox};
    home.Store(config);
    auto options = home.Options();
    options.environment.push_back("KAVRIN_BENCH_COUNT_PAUSES=1");

    ServiceProcess service(options);
    ASSERT_TRUE(service.WaitForLog(kStarting, kStartMs)) << service.Output();
    service.Signal(SIGUSR1);
    ASSERT_TRUE(service.WaitForLog(Text(TextId::MailCycleFinished), 300000)) << service.LogText();
    // A mail whose end-of-data reply did not come in time ends the
    // delivery: it and those behind it wait in the queue for the next
    // cycle, which delivers them (the first perhaps a second time, had
    // Exchange taken it after all). Nothing is lost in between.
    const std::set<std::string> delivered = [&] {
        const auto list = DeliveredSubjects(smtp);
        return std::set<std::string>(list.begin(), list.end());
    }();
    const std::size_t queued = home.MessageFiles().size();
    EXPECT_GE(delivered.size() + queued, subjects.size()) << "a mail neither reached Exchange nor waits in the queue";
    if (queued > 0) {
        const std::string log = service.LogText();
        const std::size_t failed = log.find(Text(TextId::ExchangeTransferFailed));
        ASSERT_NE(failed, std::string::npos) << "mails stayed in the queue, but no delivery failed";
        std::printf("%zu of %zu mails delivered, %zu wait in the queue for the next cycle after\n%s\n",
                    delivered.size(), subjects.size(), queued, log.substr(failed, log.find('\n', failed) - failed).c_str());
        service.Signal(SIGUSR1);
        ASSERT_TRUE(service.WaitForLog(Text(TextId::MailCycleFinished), 300000, 2)) << service.LogText();
    }
    const long peakKb = service.PeakRssKb();
    service.Signal(SIGTERM);
    ASSERT_EQ(service.WaitForExit(30000), 0);
    const auto all = DeliveredSubjects(smtp);
    EXPECT_EQ(std::set<std::string>(all.begin(), all.end()), subjects);
    EXPECT_TRUE(home.MessageFiles().empty());
    EXPECT_EQ(dovecot.MessageCount("many"), 0u);
    std::printf("%zu mails of 20 KB and %zu of 20 MB in one cycle: peak RSS %ld KB\n", kSmall, kLarge, peakKb);
    EXPECT_GT(peakKb, 0);
    if (!kSanitizerBuild) {
        EXPECT_LT(peakKb, kPeakRssCeilingKb);
    }
}

} // namespace
} // namespace kavrin::test
