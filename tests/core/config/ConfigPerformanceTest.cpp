// A large configuration (50 accounts, 5,000 word-list entries) loads and
// saves well within a second of the product's own work; the figures are
// printed for the record.
#include "core/config/ConfigText.h"
#include "core/config/Kavrin_Configuration.h"
#include "tests/core/config/ConfigTestSupport.h"
#include "tests/platform/RegistryTestFolder.h"
#include "tests/support/Sanitizers.h"
#include "tests/support/ThreadCpuTime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>

namespace {

// What a piece of work took: on the clock, and of this thread's processor
// time, which a busy machine does not stretch (the work runs on the calling
// thread; the clock time adds the waits for the disk and for a turn).
struct Took {
    double ms = 0;
    double cpuMs = 0;
};

double ThreadCpuMilliseconds()
{
    return static_cast<double>(kavrin::test::ThreadCpuMicroseconds()) / 1000.0;
}

Took MillisecondsOf(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = ThreadCpuMilliseconds();
    work();
    return {std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count(),
            ThreadCpuMilliseconds() - cpuStart};
}

} // namespace

TEST(ConfigPerformance, FiftyAccountsAndFiveThousandWordsLoadAndSaveQuickly)
{
    kavrin::test::RegistryTestFolder reg;
    kavrin::test::FakeDialerScope dialer;
    Kavrin_Configuration big;
    kavrin::test::PopulateEverything(big);
    big.ClearMailboxes();
    for (int i = 0; i < 50; ++i) {
        auto box = std::make_shared<POP3_IMAP_Properties>();
        box->Server = "pop" + std::to_string(i) + ".example.org";
        box->Username = "user" + std::to_string(i);
        box->Password = "secret" + std::to_string(i);
        box->Displayname = box->Username + "/" + box->Server;
        big.Mailboxes.push_back(box);
    }
    int words = 0;
    for (FilterLists* lists : {&big.Blacklist, &big.Whitelist})
        for (const auto& info : FilterLists::Lists()) {
            auto& list = lists->*info.list;
            list.clear();
            for (int i = 0; i < (lists == &big.Blacklist ? 700 : 134); ++i, ++words)
                list.push_back("word-" + std::to_string(words) + "@spam.example");
        }
    ASSERT_GE(words, 5000);

    const Took firstSave = MillisecondsOf([&] { EXPECT_TRUE(big.SaveToRegistry()); });
    const Took save = MillisecondsOf([&] { EXPECT_TRUE(big.SaveToRegistry()); });
    Kavrin_Configuration loaded;
    const Took load = MillisecondsOf([&] { loaded.LoadFromRegistry(); });
    std::string text;
    const Took build = MillisecondsOf([&] { text = BuildConfigText(loaded); });
    Kavrin_Configuration parsed;
    bool ok = false;
    const Took parse = MillisecondsOf([&] { ok = ParseConfigText(parsed, text); });

    std::printf("[ figures  ] 50 accounts, %d words, in ms (of which processor time): first save %.1f (%.1f), "
                "save %.1f (%.1f), load %.1f (%.1f), text %zu bytes built in %.1f (%.1f), read in %.1f (%.1f)\n",
                words, firstSave.ms, firstSave.cpuMs, save.ms, save.cpuMs, load.ms, load.cpuMs, text.size(),
                build.ms, build.cpuMs, parse.ms, parse.cpuMs);
    ASSERT_TRUE(ok);
    EXPECT_EQ(loaded.Mailboxes.size(), 50u);
    EXPECT_TRUE(loaded.Blacklist == big.Blacklist);
    // The promise is the product's own work, so the processor time is
    // what is bounded, not the clock that a busy machine stretches. Under
    // the sanitizers every allocation of the save's many small strings goes
    // through their runtime, which costs a multiple of it.
    const double limitMs = kavrin::test::kSanitizerBuild ? 4000.0 : 1000.0;
    EXPECT_LT(firstSave.cpuMs, limitMs);
    EXPECT_LT(save.cpuMs, limitMs);
    EXPECT_LT(load.cpuMs, limitMs);
}
