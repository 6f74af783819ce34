// Who gets a place on a full administrator channel (quiet sessions first,
// then the oldest of the most crowded address, never past an address's
// share; a watcher that sends its keep-alive is never quiet; a local member
// of the service's group is never displaced by anyone else) and how the
// connections turned away are summed in one log line a minute.
#include "core/FormatResourceMessage.h"
#include "net/admin/AdminProtocol.h"
#include "service/admin/SessionAdmission.h"
#include "service/admin/TurnAwayTally.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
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

// A session from `peer` as above, of a local member of the service's group.
SessionFacts Trusted(const char* peer, std::int64_t age, std::int64_t silent)
{
    SessionFacts facts = Session(peer, age, silent);
    facts.trusted = true;
    return facts;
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
        // A local member of the service's group, counted under its user's
        // own key: no untrusted newcomer takes its place.
        bool trusted = false;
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
        {"its own share full, room left: the share holds for it too",
         {Trusted("a uid 1000", 9000, 0), Trusted("a uid 1000", 8000, 0), Trusted("a uid 1000", 7000, 0)},
         "a uid 1000", Kind::Refuse, 0, true},
        {"full and busy, another user's share of its address full: the oldest untrusted one gives way",
         {Session("a", 9000, 0), Session("a", 8000, 0), Session("a", 7000, 0), Session("b", 6000, 0),
          Session("b", 5000, 0), Session("b", 4000, 0)},
         "a uid 1000", Kind::Displace, 0, true},
        {"full: a quiet untrusted session before a busy one, never a trusted one",
         {Trusted("t", 900'000, 500'000), Session("a", 800'000, 0), Session("b", 700'000, 90'000),
          Session("c", 600'000, 0), Session("d", 500'000, 0), Session("e", 400'000, 0)},
         "a", Kind::Displace, 2, true},
        {"full: an untrusted newcomer never takes a trusted place, quiet or not",
         {Trusted("t", 900'000, 500'000), Trusted("t", 800'000, 0), Trusted("t", 700'000, 90'000),
          Trusted("u", 600'000, 0), Trusted("u", 500'000, 0), Trusted("u", 400'000, 0)},
         "z", Kind::Refuse, 0},
        {"full: an untrusted newcomer takes only an untrusted place",
         {Trusted("t", 900'000, 0), Trusted("t", 800'000, 0), Session("a", 700'000, 0), Trusted("u", 600'000, 0),
          Trusted("u", 500'000, 0), Trusted("u", 400'000, 0)},
         "z", Kind::Displace, 2},
        {"full of trusted sessions: among them the usual rules",
         {Trusted("t", 900'000, 0), Trusted("t", 800'000, 70'000), Trusted("t", 700'000, 0),
          Trusted("u", 600'000, 0), Trusted("u", 500'000, 0), Trusted("u", 400'000, 0)},
         "v", Kind::Displace, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Admission admission = kavrin::AdmitSession(c.sessions, c.newcomer, kNow, kLimits, c.trusted);
        EXPECT_EQ(admission.kind, c.kind);
        if (c.kind == Kind::Displace) {
            EXPECT_EQ(admission.displaced, c.displaced);
        }
    }
}

// Five minutes of a full channel, second by second: a crowd from two
// addresses keeps every place it can and speaks all the time, newcomers
// from other addresses come every ten seconds and stay half a minute, and
// one administrator watches the live log. The watcher's KavrinAdmin speaks
// only its keep-alive.
struct ChannelRun {
    bool watcherDisplaced = false;
    std::int64_t watcherGoneAtMs = 0;
    int newcomersRefused = 0;
    int newcomersAdmitted = 0;
};

ChannelRun RunBusyChannel(bool watcherSendsKeepAlive)
{
    struct Sim {
        std::string peer;
        std::int64_t opened;
        std::int64_t heard;
        std::int64_t leaveAt; // 0: stays
    };
    constexpr AdmissionLimits limits{8, 3, 60'000};
    constexpr std::int64_t kStart = 1'000'000;
    std::vector<Sim> sessions = {{"watcher", kStart, kStart, 0}};
    ChannelRun run;
    const auto admit = [&](const std::string& peer, std::int64_t now, std::int64_t leaveAt) {
        std::vector<SessionFacts> facts;
        for (const Sim& s : sessions)
            facts.push_back({s.peer, s.opened, s.heard});
        const Admission admission = kavrin::AdmitSession(facts, peer, now, limits);
        if (admission.kind == Admission::Kind::Refuse)
            return false;
        if (admission.kind == Admission::Kind::Displace) {
            if (sessions[admission.displaced].peer == "watcher" && !run.watcherDisplaced) {
                run.watcherDisplaced = true;
                run.watcherGoneAtMs = now - kStart;
            }
            sessions.erase(sessions.begin() + static_cast<std::ptrdiff_t>(admission.displaced));
        }
        sessions.push_back({peer, now, now, leaveAt});
        return true;
    };
    const auto count = [&](const std::string& peer) {
        return std::count_if(sessions.begin(), sessions.end(), [&](const Sim& s) { return s.peer == peer; });
    };
    std::int64_t keepAliveSent = kStart;
    for (std::int64_t second = 1; second <= 300; ++second) {
        const std::int64_t now = kStart + second * 1000;
        std::erase_if(sessions, [&](const Sim& s) { return s.leaveAt != 0 && s.leaveAt <= now; });
        for (Sim& s : sessions)
            if (s.peer != "watcher")
                s.heard = now; // the crowd never stops talking
        if (watcherSendsKeepAlive && now - keepAliveSent >= kavrin::admin::kKeepAliveMs) {
            keepAliveSent = now;
            for (Sim& s : sessions)
                if (s.peer == "watcher")
                    s.heard = now;
        }
        if (second % 10 == 0) {
            if (admit("newcomer" + std::to_string(second), now, now + 30'000))
                ++run.newcomersAdmitted;
            else
                ++run.newcomersRefused;
        }
        for (const std::string crowd : {"crowd1", "crowd2"})
            while (count(crowd) < 3 && admit(crowd, now, 0)) {
            }
    }
    return run;
}

TEST(SessionAdmission, AWatcherThatSendsItsKeepAliveKeepsItsPlaceBesideABusyCrowd)
{
    const ChannelRun silent = RunBusyChannel(false);
    EXPECT_TRUE(silent.watcherDisplaced) << "a watcher that never speaks is quiet after a minute";
    EXPECT_GE(silent.watcherGoneAtMs, 60'000);
    EXPECT_LE(silent.watcherGoneAtMs, 70'000);

    const ChannelRun alive = RunBusyChannel(true);
    EXPECT_FALSE(alive.watcherDisplaced) << "gone after " << alive.watcherGoneAtMs << " ms";
    // Newcomers still get in, however busy the crowd.
    EXPECT_EQ(alive.newcomersRefused, 0);
    EXPECT_EQ(alive.newcomersAdmitted, 30);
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
