// A large configuration (50 accounts, 5,000 word-list entries) loads and
// saves well within a second; the figures are printed for the record.
#include "core/config/ConfigText.h"
#include "core/config/Kavrin_Configuration.h"
#include "tests/core/config/ConfigTestSupport.h"
#include "tests/platform/RegistryTestFolder.h"
#include "tests/support/Sanitizers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

namespace {

double MillisecondsOf(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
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

    const double firstSave = MillisecondsOf([&] { EXPECT_TRUE(big.SaveToRegistry()); });
    const double save = MillisecondsOf([&] { EXPECT_TRUE(big.SaveToRegistry()); });
    Kavrin_Configuration loaded;
    const double load = MillisecondsOf([&] { loaded.LoadFromRegistry(); });
    std::string text;
    const double build = MillisecondsOf([&] { text = BuildConfigText(loaded); });
    Kavrin_Configuration parsed;
    bool ok = false;
    const double parse = MillisecondsOf([&] { ok = ParseConfigText(parsed, text); });

    std::printf("[ figures  ] 50 accounts, %d words: first save %.1f ms, save %.1f ms, load %.1f ms, "
                "text %zu bytes built in %.1f ms, read in %.1f ms\n",
                words, firstSave, save, load, text.size(), build, parse);
    ASSERT_TRUE(ok);
    EXPECT_EQ(loaded.Mailboxes.size(), 50u);
    EXPECT_TRUE(loaded.Blacklist == big.Blacklist);
    // The promise is the product's: under the sanitizers every allocation of
    // the save's many small strings goes through their runtime, which costs
    // a multiple of the product's own time on a busy machine.
    const double limitMs = kavrin::test::kSanitizerBuild ? 4000.0 : 1000.0;
    EXPECT_LT(firstSave, limitMs);
    EXPECT_LT(save, limitMs);
    EXPECT_LT(load, limitMs);
}
