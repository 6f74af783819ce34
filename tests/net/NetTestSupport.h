// Small helpers of the network tests: a log sink that keeps its lines, and
// pumping the thread's message pump until a condition holds.
#pragma once

#include "core/Dialog_with_Logfile_and_Trigger.h"
#include "platform/pump/Clock.h"
#include "platform/pump/MessagePump.h"

#include <string>
#include <vector>

namespace kavrin::test {

class RecordingLog : public Dialog_with_Logfile_and_Trigger {
public:
    void WriteLogLine(const std::string& text) override { lines.push_back(text); }
    void Trigger(int) override {}
    std::string All() const
    {
        std::string all;
        for (const auto& l : lines)
            all += l + "\n";
        return all;
    }
    std::vector<std::string> lines;
};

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
