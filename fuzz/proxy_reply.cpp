// A proxy's replies during the handshake of the proxy layer: SOCKS4 and
// SOCKS4A, SOCKS5 with its method choice, the user/password verdict and
// the connect or bind reply of any address type, and the response of an
// HTTP proxy to CONNECT. The first input byte picks the proxy type, the
// credentials and connect or bind; the rest is what the proxy sends,
// arriving in chunks. Below the layer sits the input instead of a socket.
#include "net/proxy/CAsyncProxySocketLayer.h"
#include "platform/pump/SocketEvents.h"
#include "platform/pump/WinsockErrors.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include <arpa/inet.h>
#include <netinet/in.h>

namespace {

using namespace kavrin;

// The bottom of the chain: the connection to the proxy.
class InputTransport final : public CAsyncSocketExLayer {
public:
    explicit InputTransport(std::string_view input) : m_input(input) {}

    // Bytes the next read event may bring.
    std::size_t budget = 0;
    [[nodiscard]] bool InputLeft() const { return !m_input.empty(); }

protected:
    bool Connect(const char*, unsigned) override { return WouldBlock(); }
    bool Connect(const sockaddr*, socklen_t) override { return WouldBlock(); }
    int Receive(void* buffer, int length, int) override
    {
        if (m_input.empty())
            return 0; // the proxy closed
        if (budget == 0) {
            SetLastSocketError(WSAEWOULDBLOCK);
            return -1;
        }
        const std::size_t n = std::min({static_cast<std::size_t>(length), budget, m_input.size()});
        std::memcpy(buffer, m_input.data(), n);
        m_input.remove_prefix(n);
        budget -= n;
        return static_cast<int>(n);
    }
    int Send(const void*, int length, int) override { return length; }
    bool GetPeerName(sockaddr* address, socklen_t* length) override
    {
        sockaddr_in proxy{};
        proxy.sin_family = AF_INET;
        proxy.sin_port = htons(1080);
        proxy.sin_addr.s_addr = htonl(0xC0000209); // 192.0.2.9
        std::memcpy(address, &proxy, std::min<std::size_t>(*length, sizeof proxy));
        *length = sizeof proxy;
        return true;
    }
    void Close() override {}

private:
    static bool WouldBlock()
    {
        SetLastSocketError(WSAEWOULDBLOCK);
        return false;
    }

    std::string_view m_input;
};

class ProxyUnderTest final : public CAsyncProxySocketLayer {
public:
    using CAsyncProxySocketLayer::Connect;
    using CAsyncProxySocketLayer::Listen;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::uint8_t setup = data[0];
    const std::string_view replies(reinterpret_cast<const char*>(data + 1), size - 1);
    const int type = PROXY_SOCKS4 + setup % 4;
    const bool credentials = (setup & 4) != 0;
    const bool bind = (setup & 8) != 0 && type != PROXY_HTTP_CONNECT;

    ProxyUnderTest proxy;
    InputTransport transport(replies);
    proxy.AppendLayer(&transport, nullptr);
    if (credentials)
        proxy.ConfigureProxy(type, "192.0.2.9", 1080, "kavrin", "geheim");
    else
        proxy.ConfigureProxy(type, "192.0.2.9", 1080);
    sockaddr_in destination{};
    destination.sin_family = AF_INET;
    destination.sin_port = htons(25);
    destination.sin_addr.s_addr = htonl(0xCB007105); // 203.0.113.5
    if (bind) {
        (void)proxy.SetListenAddress(destination.sin_addr.s_addr);
        (void)proxy.Listen(1);
    } else {
        (void)proxy.Connect(reinterpret_cast<const sockaddr*>(&destination), sizeof destination);
    }
    proxy.DispatchEvent(FD_CONNECT, 0);
    const std::size_t chunk = 1 + replies.size() % 13;
    // Until the handshake ended: then the layer reads no more of it.
    while (transport.InputLeft()) {
        transport.budget = chunk;
        proxy.DispatchEvent(FD_READ, 0);
        if (transport.budget == chunk)
            break;
    }
    if (!transport.InputLeft())
        proxy.DispatchEvent(FD_READ, 0); // the close
    return 0;
}
