// A socket for the socket-core tests that writes down every event its owner
// gets ("connect 0", "receive 0", ...) and every layer notification
// ("type:new<-old"), and keeps the bytes it received (one Receive per read
// event, as a simple owner does).
#pragma once

#include "net/async/CAsyncSocketEx.h"

#include <algorithm>
#include <string>
#include <vector>

namespace kavrin::test {

class RecordingSocket : public CAsyncSocketEx {
public:
    std::vector<std::string> events;
    std::vector<std::string> notes;
    std::string received;

    bool Saw(const std::string& event) const
    {
        return std::find(events.begin(), events.end(), event) != events.end();
    }

protected:
    void OnAccept(int e) override { events.push_back("accept " + std::to_string(e)); }
    void OnClose(int e) override { events.push_back("close " + std::to_string(e)); }
    void OnConnect(int e) override { events.push_back("connect " + std::to_string(e)); }
    void OnSend(int e) override { events.push_back("send " + std::to_string(e)); }
    void OnReceive(int e) override
    {
        events.push_back("receive " + std::to_string(e));
        char buffer[4096];
        const int n = Receive(buffer, sizeof buffer);
        if (n > 0)
            received.append(buffer, static_cast<std::size_t>(n));
    }
    int OnLayerNotify(CAsyncSocketExLayer*, int type, intptr_t p1, intptr_t p2) override
    {
        notes.push_back(std::to_string(type) + ":" + std::to_string(p1) + "<-" + std::to_string(p2));
        return 1;
    }
};

} // namespace kavrin::test
