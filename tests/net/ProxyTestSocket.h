// A socket with a proxy layer for the proxy tests: a RecordingSocket that
// also writes down every proxy notification (code, text, listen address),
// and can put the proxy layer below another layer (TLS) when one is given.
#pragma once

#include "net/proxy/CAsyncProxySocketLayer.h"
#include "platform/pump/SocketCalls.h"
#include "tests/net/RecordingSocket.h"

#include <arpa/inet.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kavrin::test {

class ProxyTestSocket : public RecordingSocket {
public:
    struct Note {
        int code = 0;
        std::string text;            // code 2 with a text
        std::string listenAddress;   // code 8: "a.b.c.d:port"
    };

    CAsyncProxySocketLayer proxy;
    std::vector<Note> proxyNotes;

    // Attaches `above` first (as the top layer), then the proxy layer.
    explicit ProxyTestSocket(CAsyncSocketExLayer* above = nullptr)
    {
        if (above)
            AttachLayer(above);
        AttachLayer(&proxy);
    }
    ~ProxyTestSocket() override { Close(); }

    bool Finished() const { return Saw("connect 0") || Saw("accept 0") || Failed(); }
    bool Failed() const
    {
        return std::any_of(events.begin(), events.end(), [](const std::string& e) {
            return (e.starts_with("connect ") || e.starts_with("accept ")) && !e.ends_with(" 0");
        });
    }
    // The first connect or accept event.
    std::string Outcome() const
    {
        for (const auto& e : events)
            if (e.starts_with("connect ") || e.starts_with("accept "))
                return e;
        return "";
    }
    std::vector<int> Codes() const
    {
        std::vector<int> codes;
        for (const auto& n : proxyNotes)
            codes.push_back(n.code);
        return codes;
    }
    bool SendText(const std::string& text) { return Send(text.data(), static_cast<int>(text.size())) == int(text.size()); }

protected:
    int OnLayerNotify(CAsyncSocketExLayer* layer, int type, intptr_t p1, intptr_t p2) override
    {
        if (layer != &proxy || type != CAsyncSocketExLayer::kLayerSpecific)
            return 1;
        Note note;
        note.code = static_cast<int>(p1);
        if (p1 == PROXY_EVENT_REQUEST_FAILED && p2)
            note.text = reinterpret_cast<const char*>(p2);
        if (p1 == PROXY_EVENT_LISTEN_ADDRESS && p2) {
            const auto* where = reinterpret_cast<const ProxyListenAddress*>(p2);
            in_addr address{};
            address.s_addr = where->address;
            note.listenAddress = sockcall::DottedText(address) + ":" + std::to_string(ntohs(where->port));
        }
        proxyNotes.push_back(note);
        return 1;
    }
};

} // namespace kavrin::test
