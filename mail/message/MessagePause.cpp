#include "mail/message/MessagePause.h"

#include <chrono>
#include <thread>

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

void Sleep(int milliseconds)
{
    if (milliseconds > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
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
        Sleep(milliseconds);
}

void MessageRetryWait(int milliseconds)
{
    if (RetryWait())
        RetryWait()(milliseconds);
    else
        Sleep(milliseconds);
}

} // namespace kavrin
