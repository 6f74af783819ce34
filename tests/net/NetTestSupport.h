// Small helpers of the network tests: pumping the thread's message pump
// until a condition holds, and byte strings written as numbers.
#pragma once

#include "platform/pump/Clock.h"
#include "platform/pump/MessagePump.h"

#include <initializer_list>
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

// The bytes of the values, in order (binary requests and replies).
inline std::string Bytes(std::initializer_list<int> values)
{
    std::string out;
    for (int value : values)
        out += static_cast<char>(value);
    return out;
}

} // namespace kavrin::test
