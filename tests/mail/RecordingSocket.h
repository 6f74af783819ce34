// A line socket that records what is sent to it and accepts, per call, as
// many bytes as a script says (the whole piece once the script is used up).
// A script entry of -1 is a socket error.
#pragma once

#include "net/ccAbstractSocket.h"

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

namespace kavrin::test {

class RecordingSocket : public ccAbstractSocket {
public:
    bool Create() override { return true; }
    bool Create(unsigned, int, long, const char*) override { return true; }
    bool OpenConnection(const std::string&, unsigned) override { return true; }
    std::string ReceiveResponse() override { return {}; }
    std::string ReceiveLine() override { return {}; }
    bool DiscardPending() override { return false; }
    void Close() override {}

    int TransmitLine(const std::string& line) override
    {
        calls.push_back(line);
        const int whole = static_cast<int>(line.size());
        int accept = acceptAfterScript == kWhole ? whole : std::min(acceptAfterScript, whole);
        if (!script.empty()) {
            accept = std::min(script.front(), whole);
            script.pop_front();
        }
        if (accept > 0)
            received.append(line, 0, static_cast<std::size_t>(accept));
        return accept;
    }

    static constexpr int kWhole = -2;
    std::deque<int> script;          // bytes to accept per call
    int acceptAfterScript = kWhole;  // once the script is used up
    std::vector<std::string> calls;  // every piece offered
    std::string received;            // the bytes that went out
};

} // namespace kavrin::test
