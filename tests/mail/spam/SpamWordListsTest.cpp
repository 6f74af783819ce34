// The spam pass's word lists are compiled when the configuration is loaded,
// not in a cycle: a cycle with lists of 100,000 entries costs what one with
// none does, nothing is compiled or held while the pass is off, the lists'
// memory is bounded and goes back to the system when they shrink, and a
// load with other entries gives other verdicts.
#include "core/FormatResourceMessage.h"
#include "core/config/ConfigRecords.h"
#include "core/config/FilterLists.h"
#include "tests/mail/spam/SpamFixture.h"
#include "tests/support/Sanitizers.h"
#include "tests/support/ThreadCpuTime.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace kavrin::test {
namespace {

constexpr std::size_t kEntries = 100000;

// Words of 5 to 12 letters whose first letters spread over the alphabet,
// none of which the test's mails hold (they have no 'q' or 'x').
std::vector<std::string> ManyEntries(unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> length(5, 12);
    std::uniform_int_distribution<int> letter(0, 25);
    std::vector<std::string> words(kEntries);
    for (std::string& word : words) {
        for (int n = length(random); n > 0; --n)
            word += static_cast<char>('a' + letter(random));
        word[word.size() / 2] = random() % 2 ? 'q' : 'x';
    }
    return words;
}

long ResidentKb()
{
    std::ifstream status("/proc/self/status");
    for (std::string key; status >> key;) {
        if (key == "VmRSS:") {
            long kb = 0;
            status >> kb;
            return kb;
        }
        status.ignore(1 << 12, '\n');
    }
    return 0;
}

class SpamWordListsTest : public SpamFixture {
protected:
    SpamWordListsTest() { SetZones({}); }
    void SetManyEntries()
    {
        m_config.Blacklist.Text = ManyEntries(1);
        m_config.Blacklist.Header = ManyEntries(2);
    }
    // The thread's processor time, in microseconds, of `work`.
    template <typename Work>
    static std::int64_t CpuOf(Work&& work)
    {
        const std::int64_t before = ThreadCpuMicroseconds();
        work();
        return ThreadCpuMicroseconds() - before;
    }
};

TEST_F(SpamWordListsTest, ACycleCompilesNothingTheLoadCompilesThem)
{
    SetManyEntries();
    // A cycle runs its passes only with a mailbox; this one is switched off
    // and a cycle that only delivers asks it nothing anyway.
    auto mailbox = std::make_shared<POP3_IMAP_Properties>();
    mailbox->Server = "!pop.example.org";
    m_config.Mailboxes = {mailbox};
    const std::int64_t load = CpuOf([&] { m_app.ConfigurationLoaded(); });
    // A cycle with nothing to do, and a pass with a mail to check.
    m_app.m_bIdle = true;
    const std::int64_t idle = CpuOf([&] { ASSERT_TRUE(m_app.RunAnnouncedCycle(CycleKind::DeliverOnly)); });
    EXPECT_TRUE(Logged(FormatResourceMessage(TextId::MailCycleFinished))) << LogText();
    Queue("From: sender@example.org\nSubject: Termin am Montag\n\nWir sehen uns um zehn Uhr.\n");
    const std::int64_t cycle = CpuOf([&] { m_app.RunSpamPass(); });
    EXPECT_TRUE(Logged(FormatResourceMessage(TextId::NotSpam))) << LogText();
    // Compiling 200,000 entries costs a good part of a second; a check of
    // one short mail and an idle cycle cost milliseconds.
    EXPECT_LT(cycle * 10, load) << "pass " << cycle << " us, load " << load << " us";
    EXPECT_LT(idle * 10, load) << "idle cycle " << idle << " us, load " << load << " us";
}

TEST_F(SpamWordListsTest, ListsAreHeldOnlyWhileThePassIsOnAndGivenBackWhenTheyShrink)
{
    if (kSanitizerBuild)
        GTEST_SKIP() << "the sanitizers' allocator keeps what is freed";
    SetManyEntries();
    m_config.Enable_Antispam = false;
    const long base = ResidentKb();
    m_app.ConfigurationLoaded();
    EXPECT_EQ(m_app.WordLists().Blacklist(), nullptr);
    EXPECT_LT(ResidentKb() - base, 1024) << "compiled while the pass is off";

    m_config.Enable_Antispam = true;
    m_app.ConfigurationLoaded();
    const long held = ResidentKb() - base;
    EXPECT_GT(held, 4 * 1024) << "the lists are not compiled at the load";
    EXPECT_LT(held, 25 * 1024) << "two lists of 100,000 entries hold " << held << " KB";

    // The configuration's own entries stay where they are; only the
    // compiled lists shrink.
    const FilterLists entries = std::exchange(m_config.Blacklist, FilterLists());
    m_config.Blacklist.Subject = {"angebot"};
    m_app.ConfigurationLoaded();
    EXPECT_LT(ResidentKb() - base, 1024) << "held " << held << " KB before";

    cMessage& offer = QueueFrom({}, "Ein Angebot");
    m_app.RunSpamPass();
    EXPECT_TRUE(offer.m_bSpam) << "the entries of the last load count";
}

} // namespace
} // namespace kavrin::test
