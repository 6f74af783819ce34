// The compact downloaded-UID list: its lookup finds the first entry of a
// key however the list grew, and dropping entries moves the keys that stay
// without touching their times, marks or order.
#include "mail/state/DownloadedUidList.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace kavrin::test {
namespace {

std::string Key(int n)
{
    return "pop.x.org!joe! " + std::to_string(n) + "-" + std::string(30, 'u') + "\r\n";
}

TEST(DownloadedUidList, FindsTheFirstEntryOfAKeyAsTheListGrows)
{
    DownloadedUidList list;
    EXPECT_EQ(list.Find(Key(1)), DownloadedUidList::npos);
    for (int n = 0; n < 1000; ++n)
        list.emplace_back(Key(n), n);
    // Built now; every append from here on (through several regrowths of
    // the table) must reach it.
    EXPECT_EQ(list.Find(Key(999)), 999u);
    list.emplace_back(Key(5), 7); // the same key again: the first stays the one found
    for (int n = 1000; n < 20000; ++n)
        list.emplace_back(Key(n), n);
    for (const int n : {0, 5, 999, 1000, 4096, 19999})
        EXPECT_EQ(list.Find(Key(n)), static_cast<std::size_t>(n < 1000 ? n : n + 1)) << n;
    EXPECT_EQ(list.Find(Key(20000)), DownloadedUidList::npos);
    EXPECT_EQ(list.Find("pop.x.org!joe!"), DownloadedUidList::npos);
    EXPECT_EQ(list.At(1000).m_time, 7);
}

TEST(DownloadedUidList, DroppingEntriesKeepsTheRestWhole)
{
    DownloadedUidList list;
    // Enough keys for several blocks, and one longer than a block.
    const std::string longKey = "pop.x.org!joe!" + std::string(3u << 20, 'k');
    for (int n = 0; n < 60000; ++n) {
        list.emplace_back(n == 30000 ? longKey : Key(n), n);
        list.back().m_bDeleteRequested = n % 3 == 0;
    }
    ASSERT_NE(list.Find(Key(1)), DownloadedUidList::npos);

    list.remove_if([](const DownloadedUidList::Entry& entry) { return entry.m_time % 2 == 1; });

    ASSERT_EQ(list.size(), 30000u);
    std::size_t at = 0;
    for (const DownloadedUidList::Entry entry : list) {
        const int n = static_cast<int>(2 * at);
        ASSERT_EQ(entry.m_strKey, n == 30000 ? longKey : Key(n)) << n;
        ASSERT_EQ(entry.m_time, n);
        ASSERT_EQ(static_cast<bool>(entry.m_bDeleteRequested), n % 3 == 0) << n;
        ++at;
    }
    EXPECT_EQ(list.Find(Key(1)), DownloadedUidList::npos);
    EXPECT_EQ(list.Find(Key(59998)), 29999u);
    EXPECT_EQ(list.Find(longKey), 15000u);

    list.emplace_back(Key(1), 1);
    EXPECT_EQ(list.Find(Key(1)), 30000u);
    list.remove_if([](const DownloadedUidList::Entry&) { return true; });
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.Find(Key(0)), DownloadedUidList::npos);
}

} // namespace
} // namespace kavrin::test
