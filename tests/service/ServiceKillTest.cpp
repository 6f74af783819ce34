// A service killed (SIGKILL) at random moments of its mail cycles, run
// after run: afterwards every message of the mailbox has reached Exchange,
// nothing is left behind, and a message reaches Exchange twice only when
// the kill fell between Exchange accepting it and the cycle recording that.
#include "tests/service/ServiceTestSupport.h"
#include "tests/support/Dovecot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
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

// Waits until the file of a mail being received is in the folder, whatever
// its name.
bool WaitForMailFile(const std::filesystem::path& folder, int timeoutMs)
{
    for (int waited = 0; waited < timeoutMs; ++waited) {
        for (const auto& e : std::filesystem::directory_iterator(folder))
            if (e.path().filename().string().find(".msg") != std::string::npos)
                return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

TEST(ServiceKill, AKillWhileALargeMailArrivesNeverDeliversItCut)
{
    constexpr std::size_t kMailBytes = 2u << 20;
    Dovecot dovecot;
    ScriptedSmtpServer smtp;
    struct Case {
        bool imap;
        int mode; // 0 deletes on the server, 1 leaves the mail there
    };
    int users = 0;
    for (const Case c : {Case{false, 0}, Case{false, 1}, Case{true, 0}, Case{true, 1}}) {
        const std::string user = "big" + std::to_string(++users);
        SCOPED_TRACE(std::string(c.imap ? "IMAP" : "POP3") + " mode " + std::to_string(c.mode));
        dovecot.AddUser(user, "secret");
        ServiceHome home;
        auto config = home.BaseConfiguration(smtp.Port());
        auto mailbox = DovecotMailbox(dovecot, user);
        mailbox->IMAP_not_POP = c.imap;
        mailbox->Port = c.imap ? dovecot.ImapPort() : dovecot.Pop3Port();
        mailbox->Leave_Mail_on_Host = c.mode;
        config.Mailboxes = {mailbox};
        home.Store(config);

        std::vector<std::string> tags;
        int starts = 0;
        // The first kill as soon as a part of the mail is on disk, the second
        // while its second half arrives.
        for (const int delayMs : {0, 60}) {
            tags.push_back(user + "-" + std::to_string(delayMs));
            dovecot.AddMessage(user, LargeFirmMail(tags.back(), kMailBytes));
            {
                ServiceProcess service(home.Options());
                ASSERT_TRUE(service.WaitForLog(Text(TextId::StartingKavrin), 10000, ++starts)) << service.Output();
                service.Signal(SIGUSR1);
                ASSERT_TRUE(WaitForMailFile(home.Home(), 30000)) << service.LogText();
                std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
                service.Signal(SIGKILL);
                EXPECT_EQ(service.WaitForExit(10000), 128 + SIGKILL);
                EXPECT_TRUE(home.MessageFiles().empty()) << "killed before the mail was whole";
            }
            ServiceProcess service(home.Options());
            ASSERT_TRUE(service.WaitForLog(Text(TextId::StartingKavrin), 10000, ++starts)) << service.Output();
            const int cycles = service.CountInLog(Text(TextId::MailCycleFinished));
            service.Signal(SIGUSR1);
            ASSERT_TRUE(service.WaitForLog(Text(TextId::MailCycleFinished), 60000, cycles + 1)) << service.LogText();
            service.Signal(SIGTERM);
            ASSERT_EQ(service.WaitForExit(30000), 0);
            EXPECT_NE(service.LogText().find("a mail that had not arrived whole; it is fetched again."),
                      std::string::npos);
        }

        for (const auto& tag : tags) {
            int copies = 0;
            for (const auto& t : smtp.Delivered()) {
                if (t.data.find("Subject: " + tag + "\r\n") == std::string::npos)
                    continue;
                ++copies;
                EXPECT_GE(t.data.size(), kMailBytes) << tag;
                EXPECT_NE(t.data.find("\r\nend of " + tag + "\r\n"), std::string::npos) << tag << " arrived cut";
            }
            EXPECT_EQ(copies, 1) << tag;
        }
        EXPECT_EQ(dovecot.MessageCount(user), c.mode == 0 ? 0u : tags.size());
        for (const auto& e : std::filesystem::directory_iterator(home.Home())) {
            const std::string name = e.path().filename().string();
            EXPECT_FALSE(name.ends_with(".msg") || name.ends_with(".part")) << name;
        }
    }
}

} // namespace
} // namespace kavrin::test
