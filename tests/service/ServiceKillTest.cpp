// A service killed (SIGKILL) at random moments of its mail cycles, run
// after run: afterwards every message of the mailbox has reached Exchange,
// nothing is left behind, and a message reaches Exchange twice only when
// the kill fell between Exchange accepting it and the cycle recording that.
#include "tests/service/ServiceTestSupport.h"
#include "tests/support/Dovecot.h"

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <random>
#include <thread>

namespace kavrin::test {
namespace {

TEST(ServiceKill, KilledAtRandomPointsOfCyclesLosesNoMail)
{
    constexpr int kRuns = 20;
    constexpr int kNewPerRun = 2;
    Dovecot dovecot;
    dovecot.AddUser("kill", "secret");
    ScriptedSmtpServer smtp;
    ServiceHome home;
    auto config = home.BaseConfiguration(smtp.Port());
    config.Mailboxes = {DovecotMailbox(dovecot, "kill")};
    home.Store(config);

    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    // A cycle of a run takes a few hundred milliseconds: each delivered
    // message ends with a fixed 200 ms pause.
    std::uniform_int_distribution<int> delayMs(0, 600);

    int sent = 0;
    int starts = 0;
    int cycles = 0;
    int kills = 0;
    for (int run = 0; run < kRuns; ++run) {
        for (int i = 0; i < kNewPerRun; ++i)
            dovecot.AddMessage("kill", FirmMail("k" + std::to_string(++sent)));
        ServiceProcess service(home.Options());
        ASSERT_TRUE(service.WaitForLog("Starte Kavrin", 10000, ++starts)) << service.Output();
        service.Signal(SIGUSR1);
        // The kill falls into the cycle: its fetch, its delivery or the
        // saving of its state.
        ASSERT_TRUE(service.WaitForLog(Text(TextId::MailCycleStarting), 30000, ++cycles)) << service.LogText();
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs(random)));
        if (service.Running()) {
            service.Signal(SIGKILL);
            ++kills;
        }
        (void)service.WaitForExit(10000);
    }

    // Undisturbed cycles pick up whatever the killed ones left.
    for (int cycle = 0; cycle < 2; ++cycle) {
        ServiceProcess service(home.Options());
        ASSERT_TRUE(service.WaitForLog("Starte Kavrin", 10000, ++starts)) << service.Output();
        const int before = service.CountInLog(Text(TextId::MailCycleFinished));
        service.Signal(SIGUSR1);
        ASSERT_TRUE(service.WaitForLog(Text(TextId::MailCycleFinished), 60000, before + 1)) << service.LogText();
        ++cycles;
        service.Signal(SIGTERM);
        ASSERT_EQ(service.WaitForExit(30000), 0);
    }

    std::map<std::string, int> deliveries;
    for (const auto& subject : DeliveredSubjects(smtp))
        ++deliveries[subject];
    int duplicates = 0;
    for (int n = 1; n <= sent; ++n) {
        const std::string subject = "k" + std::to_string(n);
        EXPECT_GE(deliveries[subject], 1) << subject << " was lost";
        duplicates += std::max(0, deliveries[subject] - 1);
    }
    EXPECT_EQ(deliveries.size(), static_cast<std::size_t>(sent));
    EXPECT_EQ(dovecot.MessageCount("kill"), 0u);
    EXPECT_TRUE(home.MessageFiles().empty());
    // At most the message in transfer at the moment of a kill comes twice.
    EXPECT_LE(duplicates, kills) << duplicates << " duplicates after " << kills << " kills";
    std::printf("%d messages, %d kills, %d duplicates\n", sent, kills, duplicates);
}

} // namespace
} // namespace kavrin::test
