// The run loop's cycle decision: fixed times, interval with its "n - 1"
// threshold, the dial-up trigger and the cycle-now request.
#include "service/app/CycleDecision.h"

#include <gtest/gtest.h>

namespace {

using kavrin::CycleTriggers;

TEST(CycleDecision, Table)
{
    struct Case {
        const char* what;
        CycleTriggers t;
        bool due;
    };
    // The threshold is one minute below the wait: with 30, 29 elapsed minutes are due and 28 are
    // not. A wait of 1 is thus due at 0 minutes but not at -1.
    auto interval = [](std::int64_t elapsed, int wait) {
        CycleTriggers t;
        t.scheduleMode = 0;
        t.elapsedMinutes = elapsed;
        t.waitMinutes = wait;
        return t;
    };
    // The huge elapsed time would satisfy the interval rule, so a row expected false proves that
    // mode 1 does not consult it.
    auto fixed = [](bool scheduled) {
        CycleTriggers t;
        t.scheduleMode = 1;
        t.scheduledNow = scheduled;
        t.elapsedMinutes = 100000;
        return t;
    };
    // Mode 1 without a scheduled match leaves the dial-up rule alone to make a cycle due; its
    // minimum also counts one less, so 4 of 5 minutes suffice.
    auto dialup = [](std::int64_t elapsed, int minMinutes, bool trigger) {
        CycleTriggers t;
        t.scheduleMode = 1;
        t.useDialup = true;
        t.elapsedMinutes = elapsed;
        t.dialupMinMinutes = minMinutes;
        t.dialupTrigger = trigger;
        return t;
    };
    // Both cycle-now rows start from triggers that are not due, so the request alone must decide.
    CycleTriggers cycleNow = fixed(false);
    cycleNow.cycleNow = true;
    CycleTriggers backwards = interval(-5, 1);
    backwards.cycleNow = true;
    // Trigger and minimum are both met here, leaving only the cleared switch to prevent the cycle.
    CycleTriggers dialupOff = dialup(10, 1, true);
    dialupOff.useDialup = false;

    const Case cases[] = {
        {"interval 30, 29 minutes elapsed", interval(29, 30), true},
        {"interval 30, 28 minutes elapsed", interval(28, 30), false},
        {"interval 0: every minute", interval(0, 0), true},
        {"interval 1: every minute", interval(0, 1), true},
        {"clock set back", interval(-1, 1), false},
        {"clock set back, cycle now", backwards, true},
        {"fixed time matches", fixed(true), true},
        {"fixed time does not match", fixed(false), false},
        {"fixed mode ignores the interval", fixed(false), false},
        {"dial-up up, minimum 1", dialup(0, 1, true), true},
        {"dial-up up, minimum 5, 3 elapsed", dialup(3, 5, true), false},
        {"dial-up up, minimum 5, 4 elapsed", dialup(4, 5, true), true},
        {"dial-up not up", dialup(100, 1, false), false},
        {"dial-up not configured", dialupOff, false},
        {"cycle now", cycleNow, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(kavrin::IsCycleDue(c.t), c.due);
    }
}

TEST(CycleDecision, ElapsedMinutesTruncateTowardZero)
{
    EXPECT_EQ(kavrin::ElapsedMinutes(1000 + 29 * 60 + 59, 1000), 29);
    // Rounding down would give -1 here; truncation gives 0, so a clock set back by under a minute
    // does not count as negative.
    EXPECT_EQ(kavrin::ElapsedMinutes(1000 - 59, 1000), 0);
    EXPECT_EQ(kavrin::ElapsedMinutes(1000 - 61, 1000), -1);
}

} // namespace
