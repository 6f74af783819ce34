#include "mail/message/MessagePause.h"

#include "platform/pump/MessagePump.h"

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

} // namespace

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
