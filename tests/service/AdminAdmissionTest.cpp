// Who gets a place on a full administrator channel (quiet sessions first,
// then the oldest of the most crowded address, never past an address's
// share) and how the connections turned away are summed in one log line a
// minute.
#include "core/FormatResourceMessage.h"
#include "service/admin/SessionAdmission.h"
#include "service/admin/TurnAwayTally.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kavrin::Admission;
using kavrin::AdmissionLimits;
using kavrin::SessionFacts;

constexpr std::int64_t kNow = 10'000'000;
constexpr AdmissionLimits kLimits{6, 3, 60'000};

// A session from `peer` opened `age` ms ago and last heard `silent` ms ago.
SessionFacts Session(const char* peer, std::int64_t age, std::int64_t silent)
{
    return {peer, kNow - age, kNow - silent};
}

TEST(SessionAdmission, WhoGivesWayForANewConnection)
{
    using Kind = Admission::Kind;
    const struct {
        const char* what;
        std::vector<SessionFacts> sessions;
        const char* newcomer;
        Kind kind;
        std::size_t displaced;
    } cases[] = {
        {"room left", {Session("a", 5000, 0)}, "b", Kind::Admit, 0},
        {"full, all busy, a new address: the oldest session of an address gives way",
         {Session("a", 9000, 0), Session("b", 8000, 0), Session("c", 7000, 0), Session("d", 6000, 0),
          Session("e", 5000, 0), Session("f", 4000, 0)},
         "g", Kind::Displace, 0},
        {"full, all busy, from an address already holding one: refused",
         {Session("a", 9000, 0), Session("b", 8000, 0), Session("c", 7000, 0), Session("d", 6000, 0),
          Session("e", 5000, 0), Session("f", 4000, 0)},
         "f", Kind::Refuse, 0},
        {"full, all busy: the oldest of the most crowded address gives way",
         {Session("a", 9000, 0), Session("b", 8000, 0), Session("b", 7000, 0), Session("c", 6000, 0),
          Session("b", 5000, 0), Session("c", 4000, 0)},
         "d", Kind::Displace, 1},
        {"full: a quiet session gives way before any busy one, the most crowded address's first",
         {Session("a", 900'000, 0), Session("b", 800'000, 70'000), Session("b", 700'000, 0),
          Session("c", 600'000, 90'000), Session("b", 500'000, 0), Session("c", 400'000, 0)},
         "d", Kind::Displace, 1},
        {"full: of one address's quiet sessions, the one quiet longest",
         {Session("a", 900'000, 0), Session("b", 800'000, 70'000), Session("b", 700'000, 0),
          Session("b", 600'000, 90'000), Session("c", 500'000, 0), Session("c", 400'000, 0)},
         "a", Kind::Displace, 3},
        {"full: among quiet ones, the most crowded address's before one quiet longer",
         {Session("a", 900'000, 500'000), Session("b", 800'000, 70'000), Session("b", 700'000, 0),
          Session("c", 600'000, 0), Session("b", 500'000, 0), Session("c", 400'000, 0)},
         "a", Kind::Displace, 1},
        {"not quiet for long enough is busy",
         {Session("a", 900'000, 59'999), Session("a", 800'000, 0), Session("b", 700'000, 0),
          Session("b", 600'000, 0), Session("c", 500'000, 0), Session("c", 400'000, 0)},
         "c", Kind::Refuse, 0},
        {"address at its share: only its own quiet session gives way",
         {Session("a", 900'000, 0), Session("a", 800'000, 61'000), Session("a", 700'000, 0),
          Session("b", 600'000, 300'000)},
         "a", Kind::Displace, 1},
        {"address at its share, none of its sessions quiet: refused although others are",
         {Session("a", 900'000, 0), Session("a", 800'000, 0), Session("a", 700'000, 0),
          Session("b", 600'000, 300'000)},
         "a", Kind::Refuse, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Admission admission = kavrin::AdmitSession(c.sessions, c.newcomer, kNow, kLimits);
        EXPECT_EQ(admission.kind, c.kind);
        if (c.kind == Kind::Displace) {
            EXPECT_EQ(admission.displaced, c.displaced);
        }
    }
}

TEST(TurnAwayTally, OneLineAtOnceThenOneSumAMinute)
{
    kavrin::TurnAwayTally tally;
    const std::int64_t t0 = 1'000'000;
    EXPECT_TRUE(tally.TakeSum(t0).empty());
    EXPECT_TRUE(tally.Count("10.0.0.1", t0)) << "the first is logged on its own";
    for (int i = 0; i < 1000; ++i)
        EXPECT_FALSE(tally.Count("10.0.1." + std::to_string(i % 250), t0 + i));
    EXPECT_TRUE(tally.TakeSum(t0 + kavrin::TurnAwayTally::kWindowMs - 1).empty()) << "the minute is not over";
    EXPECT_EQ(tally.TakeSum(t0 + kavrin::TurnAwayTally::kWindowMs),
              FormatResourceMessage(TextId::AdminTurnedAwaySum, 1000, 250));
    EXPECT_TRUE(tally.TakeSum(t0 + kavrin::TurnAwayTally::kWindowMs + 1).empty()) << "said once";

    // Still going on: counted into the next sum, not logged on its own.
    const std::int64_t t1 = t0 + kavrin::TurnAwayTally::kWindowMs;
    EXPECT_FALSE(tally.Count("10.0.0.2", t1 + 10));
    EXPECT_EQ(tally.TakeSum(t1 + kavrin::TurnAwayTally::kWindowMs),
              FormatResourceMessage(TextId::AdminTurnedAwaySum, 1, 1));
    // A calm minute: the next one is logged on its own again.
    const std::int64_t t2 = t1 + 2 * kavrin::TurnAwayTally::kWindowMs;
    EXPECT_TRUE(tally.TakeSum(t2).empty());
    EXPECT_TRUE(tally.Count("10.0.0.3", t2 + 1));
}

} // namespace
