// A line socket that records what is sent to it. As the real line sockets
// do, it takes each piece whole or refuses it (a socket error, -1): a script
// says which per call; once it is used up every piece is taken, or refused
// when refuseAfterScript is set.
#pragma once

#include "net/ccAbstractSocket.h"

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
        bool take = !refuseAfterScript;
        if (!script.empty()) {
            take = script.front();
            script.pop_front();
        }
        if (!take)
            return -1;
        received += line;
        return static_cast<int>(line.size());
    }

    std::deque<bool> script;        // taken (true) or refused, per call
    bool refuseAfterScript = false; // once the script is used up
    std::vector<std::string> calls; // every piece offered
    std::string received;           // the bytes that went out
};

} // namespace kavrin::test
