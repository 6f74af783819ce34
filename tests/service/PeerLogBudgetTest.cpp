// The log budget of one peer address: lines and bytes a minute, one report
// when dropping starts, a fresh budget in the next minute, and every
// address on its own.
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

} // namespace
