/*
 * Routes each wait through a replaceable function; while that is empty, the calling thread's pump
 * does the waiting. CountFixedPausesIfAsked() and SetMessagePauses() both write the fixed-pause
 * function, so the later call wins, and counting leaves retry waits as they are.
 */
#include "mail/message/MessagePause.h"

#include "platform/pump/MessagePump.h"

#include <atomic>
#include <cstdlib>
#include <string_view>

namespace kavrin {

namespace {

MessageWaitFunction& FixedPause()
{
    static MessageWaitFunction f;
    return f;
}

MessageWaitFunction& RetryWait()
{
    static MessageWaitFunction f;
    return f;
}

// Atomic, so pauses on several threads can add to it at once.
std::atomic<long long> g_countedPauseMs{0};

} // namespace

bool CountFixedPausesIfAsked()
{
    const char* value = std::getenv("KAVRIN_BENCH_COUNT_PAUSES");
    if (!value || !*value || std::string_view(value) == "0")
        return false;
    // Nothing waits or pumps here: two pauses of 100 ms return at once and add 200.
    FixedPause() = [](int milliseconds) { g_countedPauseMs += milliseconds; };
    return true;
}

long long CountedFixedPauseMilliseconds()
{
    return g_countedPauseMs.load();
}

void SetMessagePauses(MessageWaitFunction fixedPause, MessageWaitFunction retryWait)
{
    FixedPause() = std::move(fixedPause);
    RetryWait() = std::move(retryWait);
}

void MessageFixedPause(int milliseconds)
{
    if (FixedPause())
        FixedPause()(milliseconds);
    else
        (void)ThisThreadPump().PauseAndPump(milliseconds);
}

void MessageRetryWait(int milliseconds)
{
    if (RetryWait())
        RetryWait()(milliseconds);
    else
        (void)ThisThreadPump().SleepAndPump(milliseconds);
}

} // namespace kavrin
