// The log budget of one peer address: lines and bytes a minute, one report
// when dropping starts, a fresh budget in the next minute, and every
// address on its own; and the total of all addresses, which many addresses
// cannot get past either.
#include "service/admin/PeerLogBudget.h"

#include <gtest/gtest.h>

namespace {

using kavrin::PeerLogBudget;
using Verdict = PeerLogBudget::Verdict;

TEST(PeerLogBudget, LinesAndBytesAMinutePerAddress)
{
    PeerLogBudget budget;
    const std::int64_t t0 = 1000000;
    for (std::size_t i = 0; i < PeerLogBudget::kLinesPerMinute; ++i)
        ASSERT_EQ(budget.Take("10.0.0.1", 10, t0 + static_cast<std::int64_t>(i)), Verdict::Log) << i;
    EXPECT_EQ(budget.Take("10.0.0.1", 10, t0 + 100), Verdict::FirstDrop);
    EXPECT_EQ(budget.Take("10.0.0.1", 10, t0 + 200), Verdict::Drop);
    EXPECT_EQ(budget.Take("10.0.0.2", 10, t0 + 200), Verdict::Log) << "another address has its own budget";
    EXPECT_EQ(budget.Take("10.0.0.1", 10, t0 + PeerLogBudget::kWindowMs - 1), Verdict::Drop);
    EXPECT_EQ(budget.Take("10.0.0.1", 10, t0 + PeerLogBudget::kWindowMs), Verdict::Log) << "a new minute";

    // The bytes: what fits is logged, a line that does not fit starts the
    // dropping even though lines are left; one longer than a whole
    // minute's bytes is never logged.
    const std::int64_t t1 = t0 + 10 * PeerLogBudget::kWindowMs;
    EXPECT_EQ(budget.Take("10.0.0.3", PeerLogBudget::kBytesPerMinute - 5, t1), Verdict::Log);
    EXPECT_EQ(budget.Take("10.0.0.3", 5, t1), Verdict::Log);
    EXPECT_EQ(budget.Take("10.0.0.3", 1, t1), Verdict::FirstDrop);
    EXPECT_EQ(budget.Take("10.0.0.4", PeerLogBudget::kBytesPerMinute + 1, t1), Verdict::FirstDrop);
    EXPECT_EQ(budget.Take("10.0.0.4", 1, t1), Verdict::Drop) << "the rest of that minute goes too";

    // Addresses silent for a minute are forgotten.
    EXPECT_EQ(budget.Take("10.0.0.5", 1, t1 + 5 * PeerLogBudget::kWindowMs), Verdict::Log);
    EXPECT_EQ(budget.AddressCount(), 1u);
}

TEST(PeerLogBudget, AllAddressesTogetherHaveATotalAMinute)
{
    PeerLogBudget budget;
    const std::int64_t t0 = 5000000;
    // A thousand addresses, each well within its own budget.
    std::size_t logged = 0, totalNotices = 0, addressNotices = 0;
    for (int a = 0; a < 1000; ++a) {
        const std::string peer = "10.1." + std::to_string(a / 250) + "." + std::to_string(a % 250);
        for (int i = 0; i < 3; ++i) {
            switch (budget.Take(peer, 100, t0 + a)) {
            case Verdict::Log: ++logged; break;
            case Verdict::FirstDropAll: ++totalNotices; break;
            case Verdict::FirstDrop: ++addressNotices; break;
            case Verdict::Drop: break;
            }
        }
    }
    EXPECT_EQ(logged, PeerLogBudget::kTotalLinesPerMinute);
    EXPECT_EQ(totalNotices, 1u);
    EXPECT_EQ(addressNotices, 0u);
    EXPECT_LE(budget.AddressCount(), PeerLogBudget::kTotalLinesPerMinute) << "only addresses that logged are kept";

    // The next minute has a fresh total.
    const std::int64_t t1 = t0 + PeerLogBudget::kWindowMs + 1000;
    EXPECT_EQ(budget.Take("10.2.0.1", 100, t1), Verdict::Log);

    // The bytes: a few addresses at their own bound use up the total.
    const std::int64_t t2 = t1 + 10 * PeerLogBudget::kWindowMs;
    const std::size_t addresses = PeerLogBudget::kTotalBytesPerMinute / PeerLogBudget::kBytesPerMinute;
    for (std::size_t a = 0; a < addresses; ++a)
        EXPECT_EQ(budget.Take("10.3.0." + std::to_string(a), PeerLogBudget::kBytesPerMinute, t2), Verdict::Log) << a;
    EXPECT_EQ(budget.Take("10.3.1.1", 1, t2), Verdict::FirstDropAll);
    EXPECT_EQ(budget.Take("10.3.1.2", 1, t2), Verdict::Drop);
}

} // namespace
