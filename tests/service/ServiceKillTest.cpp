// A service killed (SIGKILL) at random moments of its mail cycles, run
// after run: afterwards every message of the mailbox has reached Exchange,
// nothing is left behind, and a message reaches Exchange twice only when
// the kill fell between Exchange accepting it and the cycle recording that.
#include "tests/service/ServiceTestSupport.h"
#include "tests/support/Dovecot.h"
#include "tests/support/NotifyListener.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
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

// Waits until the file of a mail being received holds at least `bytes`,
// whatever its name.
bool WaitForMailFile(const std::filesystem::path& folder, std::uintmax_t bytes, int timeoutMs)
{
    for (int waited = 0; waited < timeoutMs; ++waited) {
        for (const auto& e : std::filesystem::directory_iterator(folder)) {
            std::error_code ec; // the file may be renamed meanwhile
            if (e.path().filename().string().find(".msg") != std::string::npos && e.file_size(ec) >= bytes && !ec)
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// Whether a mail is still arriving there: a ".part" file.
bool MailArriving(const std::filesystem::path& folder)
{
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.path().extension() == ".part")
            return true;
    return false;
}

// Copies of the mail `tag` that Exchange accepted, each checked whole.
int WholeCopies(const ScriptedSmtpServer& smtp, const std::string& tag, std::size_t mailBytes)
{
    int copies = 0;
    for (const auto& t : smtp.Delivered()) {
        if (t.data.find("Subject: " + tag + "\r\n") == std::string::npos)
            continue;
        ++copies;
        EXPECT_GE(t.data.size(), mailBytes) << tag;
        EXPECT_NE(t.data.find("\r\nend of " + tag + "\r\n"), std::string::npos) << tag << " arrived cut";
    }
    return copies;
}

// Whether a mail file in the folder is the mail `tag`.
bool QueuedMailHolds(const std::filesystem::path& folder, const std::string& tag)
{
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        if (e.path().extension() != ".msg")
            continue;
        std::ifstream in(e.path(), std::ios::binary);
        const std::string bytes(std::istreambuf_iterator<char>(in), {});
        if (bytes.find("\nSubject: " + tag + "\r\n") != std::string::npos)
            return true;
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
        // Per mail: the kill fell into the window every SMTP client has, on
        // a loaded machine: a copy reached Exchange, and its 250 was not on
        // record yet (the mail's file still lay in the queue). Then one
        // more copy is due, but never a cut one, and none lost.
        std::vector<bool> inTheSmtpWindow;
        int starts = 0;
        int killsInTheReceive = 0;
        // The first kill as soon as a part of the mail is on disk, the second
        // once half of it is.
        for (const std::uintmax_t onDisk : {std::uintmax_t{1}, std::uintmax_t{kMailBytes / 2}}) {
            tags.push_back(user + "-" + std::to_string(onDisk));
            dovecot.AddMessage(user, LargeFirmMail(tags.back(), kMailBytes));
            {
                ServiceProcess service(home.Options());
                ASSERT_TRUE(service.WaitForLog(Text(TextId::StartingKavrin), 10000, ++starts)) << service.Output();
                service.Signal(SIGUSR1);
                ASSERT_TRUE(WaitForMailFile(home.Home(), onDisk, 30000)) << service.LogText();
                service.Signal(SIGKILL);
                EXPECT_EQ(service.WaitForExit(10000), 128 + SIGKILL);
                // On a loaded machine the rest of the mail may arrive before
                // the kill does: then its file must be the whole mail.
                for (const auto& name : home.MessageFiles()) {
                    std::ifstream in(home.Home() / name, std::ios::binary);
                    const std::string bytes(std::istreambuf_iterator<char>(in), {});
                    EXPECT_NE(bytes.find("\nend of " + tags.back()), std::string::npos) << "a cut mail kept as " << name;
                }
                killsInTheReceive += MailArriving(home.Home()) ? 1 : 0;
                inTheSmtpWindow.push_back(WholeCopies(smtp, tags.back(), kMailBytes) > 0
                                          && QueuedMailHolds(home.Home(), tags.back()));
            }
            ServiceProcess service(home.Options());
            ASSERT_TRUE(service.WaitForLog(Text(TextId::StartingKavrin), 10000, ++starts)) << service.Output();
            const int cycles = service.CountInLog(Text(TextId::MailCycleFinished));
            service.Signal(SIGUSR1);
            ASSERT_TRUE(service.WaitForLog(Text(TextId::MailCycleFinished), 60000, cycles + 1)) << service.LogText();
            service.Signal(SIGTERM);
            ASSERT_EQ(service.WaitForExit(30000), 0);
            // Each cut file went at the start after its kill.
            EXPECT_EQ(service.CountInLog(Text(TextId::PartialMailRemoved, "").substr(1)), killsInTheReceive);
        }
        EXPECT_GE(killsInTheReceive, 1) << "no kill fell into a receive";

        for (std::size_t i = 0; i < tags.size(); ++i) {
            const int copies = WholeCopies(smtp, tags[i], kMailBytes);
            EXPECT_GE(copies, 1) << tags[i] << " was lost";
            EXPECT_LE(copies, inTheSmtpWindow[i] ? 2 : 1) << tags[i];
        }
        EXPECT_EQ(dovecot.MessageCount(user), c.mode == 0 ? 0u : tags.size());
        for (const auto& e : std::filesystem::directory_iterator(home.Home())) {
            const std::string name = e.path().filename().string();
            EXPECT_FALSE(name.ends_with(".msg") || name.ends_with(".part")) << name;
        }
    }
}

TEST(ServiceKill, AKillDuringADeliveryRepeatsNoMailExchangeAlreadyHas)
{
    // Twelve queued mails without a Message-ID; the service is killed
    // while Exchange holds back its answer to the sixth end of data. The
    // five before it are on record as delivered the moment their 250 was
    // read: the next start delivers the other seven, each once.
    constexpr int kMails = 12;
    constexpr int kKilledAt = 5;
    std::mutex lock;
    std::condition_variable changed;
    int ends = 0;
    bool holding = false;
    bool released = false;
    ScriptedSmtpServer smtp({}, [&](const ScriptedSmtpServer::Command& c) -> std::optional<ScriptedSmtpServer::Reply> {
        if (c.verb != ".")
            return std::nullopt;
        std::unique_lock<std::mutex> guard(lock);
        if (released || ++ends <= kKilledAt)
            return std::nullopt;
        holding = true;
        changed.notify_all();
        changed.wait(guard, [&] { return released; });
        return ScriptedSmtpServer::Reply::Drop();
    });
    ServiceHome home;
    home.Store(home.BaseConfiguration(smtp.Port()));
    for (int n = 0; n < kMails; ++n) {
        const std::string tag = "ohne-id" + std::to_string(n);
        std::ofstream(home.Home() / (tag + ".msg"), std::ios::binary)
            << "From: sender@example.org\r\nTo: kollege@firma.test\r\nSubject: " << tag << "\r\n\r\nText " << tag
            << ".\r\n";
    }
    const auto release = [&] {
        const std::lock_guard<std::mutex> guard(lock);
        released = true;
        changed.notify_all();
    };
    {
        ServiceProcess service(home.Options());
        ASSERT_TRUE(service.WaitForLog(Text(TextId::StartingKavrin), 10000)) << service.Output();
        service.Signal(SIGUSR1);
        {
            std::unique_lock<std::mutex> guard(lock);
            const bool atTheSixth = changed.wait_for(guard, std::chrono::seconds(60), [&] { return holding; });
            if (!atTheSixth) {
                guard.unlock();
                release();
                FAIL() << service.LogText();
            }
        }
        service.Signal(SIGKILL);
        EXPECT_EQ(service.WaitForExit(10000), 128 + SIGKILL);
    }
    release();
    EXPECT_EQ(smtp.Delivered().size(), static_cast<std::size_t>(kKilledAt));

    ServiceProcess service(home.Options());
    ASSERT_TRUE(service.WaitForLog(Text(TextId::StartingKavrin), 10000, 2)) << service.Output();
    const int cycles = service.CountInLog(Text(TextId::MailCycleFinished));
    service.Signal(SIGUSR1);
    ASSERT_TRUE(service.WaitForLog(Text(TextId::MailCycleFinished), 60000, cycles + 1)) << service.LogText();
    service.Signal(SIGTERM);
    ASSERT_EQ(service.WaitForExit(30000), 0);

    std::map<std::string, int> deliveries;
    for (const auto& subject : DeliveredSubjects(smtp))
        ++deliveries[subject];
    for (int n = 0; n < kMails; ++n)
        EXPECT_EQ(deliveries["ohne-id" + std::to_string(n)], 1) << "ohne-id" << n;
    EXPECT_EQ(deliveries.size(), static_cast<std::size_t>(kMails));
    EXPECT_TRUE(home.MessageFiles().empty());
}

TEST(ServiceKill, StrayFilesAreTakenInQuicklyAndKillsDuringThatMakeNoCopies)
{
    constexpr int kStrays = 300;
    ScriptedSmtpServer smtp;
    ServiceHome home;
    home.Store(home.BaseConfiguration(smtp.Port()));
    std::map<std::string, std::string> strays; // subject -> bytes
    for (int n = 0; n < kStrays; ++n) {
        const std::string tag = "stray" + std::to_string(n);
        std::string text;
        for (char c : FirmMail(tag))
            text += c == '\n' ? std::string("\r\n") : std::string(1, c);
        strays[tag] = text;
        std::ofstream(home.Home() / (tag + ".msg"), std::ios::binary) << text;
    }

    {
        // Ready (and with it the import) soon: no pause per file.
        NotifyListener manager(home.Root() / "notify");
        auto options = home.Options({"service"});
        options.environment = {"NOTIFY_SOCKET=" + manager.Path()};
        const auto started = std::chrono::steady_clock::now();
        ServiceProcess service(options);
        ASSERT_TRUE(manager.WaitFor("READY=1", 60000)) << service.Output();
        const auto readyMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now() - started).count();
        std::printf("%d stray files taken in, ready after %lld ms\n", kStrays, static_cast<long long>(readyMs));
        // The pause a message's write is followed by in a cycle (100 ms)
        // alone would take this long for all of them, however fast the
        // machine; a loaded one without the pauses stays well below it.
        constexpr long long kPausePerFileMs = 100;
        EXPECT_LT(readyMs, kStrays * kPausePerFileMs);
        service.Signal(SIGKILL);
        (void)service.WaitForExit(10000);
    }

    // The start above wrote the queue, which names every file: without it
    // they are strays again and there is an import to be cut short.
    const auto putBackAsStrays = [&home] { std::filesystem::remove(home.Home() / "Messages.tmp"); };

    // Killed again and again while it takes them in. Every other start
    // begins from scratch, the others from what the killed one had saved.
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> delayMs(0, 150);
    for (int kill = 0; kill < 8; ++kill) {
        if (kill % 2 == 0)
            putBackAsStrays();
        ServiceProcess service(home.Options());
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs(random)));
        service.Signal(SIGKILL);
        (void)service.WaitForExit(10000);
        EXPECT_EQ(home.MessageFiles().size(), static_cast<std::size_t>(kStrays)) << "no copies, nothing lost";
    }

    // A stop request during the import is heard: the service ends at once
    // and leaves the rest for the next start. The request goes out as soon
    // as the service can hear it, well before its import; a test process
    // that a loaded machine lets look only late may still find the import
    // done, and then the start is made again, until the stop falls into it.
    const std::string kImportCutShort = TextStart(TextId::StrayFilesNotTakenIn);
    bool cutShort = false;
    for (int attempt = 0; attempt < 5 && !cutShort; ++attempt) {
        putBackAsStrays();
        ServiceProcess service(home.Options());
        ASSERT_TRUE(service.WaitUntilStopIsHeard(10000));
        service.Signal(SIGTERM);
        // Whether the stop cut the import short is what the log says below,
        // not how soon a busy machine let the service leave.
        EXPECT_EQ(service.WaitForExit(kCycleMs), 0) << service.Output();
        EXPECT_EQ(home.MessageFiles().size(), static_cast<std::size_t>(kStrays));
        cutShort = service.CountInLog(kImportCutShort) > 0;
    }
    EXPECT_TRUE(cutShort) << "no stop request fell into the import";

    // A clean start takes in whatever is left and writes the queue: every
    // stray once, each file as it was.
    NotifyListener manager(home.Root() / "notify-last");
    auto options = home.Options({"service"});
    options.environment = {"NOTIFY_SOCKET=" + manager.Path()};
    ServiceProcess service(options);
    ASSERT_TRUE(manager.WaitFor("READY=1", 60000)) << service.Output();
    service.Signal(SIGTERM);
    ASSERT_EQ(service.WaitForExit(30000), 0) << service.Output();
    std::multiset<std::string> expected, found;
    for (const auto& [tag, text] : strays)
        expected.insert(text);
    for (const auto& name : home.MessageFiles()) {
        std::ifstream in(home.Home() / name, std::ios::binary);
        found.insert(std::string(std::istreambuf_iterator<char>(in), {}));
    }
    EXPECT_TRUE(found == expected) << found.size() << " files";
    std::ifstream queue(home.Home() / "Messages.tmp", std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(queue), {});
    ASSERT_GE(bytes.size(), 8u);
    EXPECT_EQ(static_cast<unsigned char>(bytes[4]) | static_cast<unsigned char>(bytes[5]) << 8, kStrays)
        << "one queue record per mail";
}

} // namespace
} // namespace kavrin::test
