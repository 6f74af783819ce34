// Small helpers of the network tests: pumping the thread's message pump
// until a condition holds.
#pragma once

#include "platform/pump/Clock.h"
#include "platform/pump/MessagePump.h"

#include <string>

namespace kavrin::test {

// Pumps until done() holds; false when `timeoutMs` passed first.
template <typename Done>
bool PumpUntil(Done done, int timeoutMs = 10000)
{
    const auto deadline = NowMs() + timeoutMs;
    while (!done()) {
        if (NowMs() > deadline)
            return false;
        ThisThreadPump().SleepAndPump(20);
    }
    return true;
}

// Pumps until the peer's recorded bytes hold `text`.
template <typename Peer>
bool PumpUntilReceived(const Peer& peer, const std::string& text, int timeoutMs = 10000)
{
    return PumpUntil([&] { return peer.Received().find(text) != std::string::npos; }, timeoutMs);
}

} // namespace kavrin::test
