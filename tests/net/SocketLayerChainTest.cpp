// The asynchronous socket core and its layer chain over loopback: Winsock
// error numbers, the order of events, and the layer states that decide
// which events a layer takes.
#include "net/async/CAsyncSocketEx.h"
#include "net/async/CAsyncSocketExLayer.h"
#include "platform/pump/WinsockErrors.h"
#include "tests/net/NetTestSupport.h"
#include "tests/net/RecordingSocket.h"
#include "tests/support/ScriptedLineServer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kavrin;
using kavrin::test::PumpUntil;
using kavrin::test::RecordingSocket;
using kavrin::test::ScriptedLineServer;

namespace {

// A layer that overrides nothing but writes down the events that reach it.
class PassLayer : public CAsyncSocketExLayer {
public:
    std::vector<std::string> seen;
    int sends = 0;

    using CAsyncSocketExLayer::LowerSend;
    using CAsyncSocketExLayer::PostLayerEvent;
    using CAsyncSocketExLayer::SetLayerStatus;

protected:
    void OnSend(int e) override
    {
        seen.push_back("send " + std::to_string(e));
        CAsyncSocketExLayer::OnSend(e);
    }
    void OnClose(int e) override
    {
        seen.push_back("close " + std::to_string(e));
        CAsyncSocketExLayer::OnClose(e);
    }
    int Send(const void* buffer, int length, int flags) override
    {
        ++sends;
        return CAsyncSocketExLayer::Send(buffer, length, flags);
    }
};

} // namespace

TEST(AsyncSocketCore, CreateBindAndLayerRules)
{
    RecordingSocket socket;
    ASSERT_TRUE(socket.Create());
    const int handle = socket.GetSocketHandle();
    EXPECT_FALSE(socket.Create());
    EXPECT_EQ(CAsyncSocketEx::GetLastError(), WSAEALREADY);
    EXPECT_EQ(socket.GetSocketHandle(), handle);

    PassLayer late;
    EXPECT_FALSE(socket.AttachLayer(&late));

    RecordingSocket named;
    EXPECT_FALSE(named.Create(0, SOCK_STREAM, FD_ALL_EVENTS, "localhost"));
    EXPECT_EQ(CAsyncSocketEx::GetLastError(), WSAEINVAL);
    EXPECT_EQ(named.GetSocketHandle(), CAsyncSocketEx::kInvalidSocket);
}

TEST(AsyncSocketCore, ConnectByAddressAndByNameWithoutLayers)
{
    ScriptedLineServer server(ScriptedLineServer::Script().Send("hello\r\n"));
    {
        RecordingSocket socket;
        ASSERT_TRUE(socket.Create());
        EXPECT_FALSE(socket.Connect("127.0.0.1", server.Port()));
        EXPECT_EQ(CAsyncSocketEx::GetLastError(), WSAEWOULDBLOCK);
        ASSERT_TRUE(PumpUntil([&] { return socket.received == "hello\r\n"; }));
        // The connect notification comes first, then the write notification.
        ASSERT_GE(socket.events.size(), 2u);
        EXPECT_EQ(socket.events[0], "connect 0");
        EXPECT_EQ(socket.events[1], "send 0");
    }
    {
        // A name is looked up elsewhere: true with "would block".
        RecordingSocket socket;
        ASSERT_TRUE(socket.Create());
        EXPECT_TRUE(socket.Connect("localhost", server.Port()));
        EXPECT_EQ(CAsyncSocketEx::GetLastError(), WSAEWOULDBLOCK);
        ASSERT_TRUE(PumpUntil([&] { return socket.received == "hello\r\n"; }));
        EXPECT_EQ(socket.events[0], "connect 0");
    }
    {
        // A refused connect is reported through OnConnect with its error.
        unsigned port;
        {
            ScriptedLineServer gone(ScriptedLineServer::Script{});
            port = gone.Port();
        }
        RecordingSocket socket;
        ASSERT_TRUE(socket.Create());
        const bool started = socket.Connect("127.0.0.1", port);
        if (!started && CAsyncSocketEx::GetLastError() == WSAEWOULDBLOCK) {
            ASSERT_TRUE(PumpUntil([&] { return !socket.events.empty(); }));
        }
        if (!socket.events.empty())
            EXPECT_EQ(socket.events[0], "connect " + std::to_string(WSAECONNREFUSED));
        else
            EXPECT_EQ(CAsyncSocketEx::GetLastError(), WSAECONNREFUSED);
    }
}

TEST(AsyncSocketCore, SyntheticEventsAndTheEmptyReadFilter)
{
    ScriptedLineServer server(ScriptedLineServer::Script().Stall(5000));
    RecordingSocket plain;
    ASSERT_TRUE(plain.Create());
    (void)plain.Connect("127.0.0.1", server.Port());
    ASSERT_TRUE(PumpUntil([&] { return plain.Saw("send 0"); }));
    plain.events.clear();

    // Without layers a forced read reaches OnReceive; a read event with
    // nothing waiting is dropped.
    EXPECT_TRUE(plain.PostSocketEvent(CAsyncSocketEx::FD_FORCEREAD));
    EXPECT_TRUE(plain.PostSocketEvent(FD_READ));
    for (int i = 0; i < 5; ++i)
        ThisThreadPump().RunOnePass(10);
    EXPECT_EQ(plain.events, std::vector<std::string>{"receive 0"});

    // Through a layer the forced read is not in the owner's mask of six.
    RecordingSocket layered;
    PassLayer layer;
    ASSERT_TRUE(layered.AttachLayer(&layer));
    ASSERT_TRUE(layered.Create());
    EXPECT_TRUE(layered.PostSocketEvent(CAsyncSocketEx::FD_FORCEREAD));
    for (int i = 0; i < 5; ++i)
        ThisThreadPump().RunOnePass(10);
    EXPECT_TRUE(layered.events.empty());
    layered.Close();

    // Nothing posted for a socket reaches it after it was closed.
    EXPECT_TRUE(plain.PostSocketEvent(CAsyncSocketEx::FD_FORCEREAD));
    plain.Close();
    for (int i = 0; i < 5; ++i)
        ThisThreadPump().RunOnePass(10);
    EXPECT_EQ(plain.events, std::vector<std::string>{"receive 0"});
}

TEST(SocketLayerChain, StatesAndErrorsOfATransparentLayer)
{
    ScriptedLineServer server(ScriptedLineServer::Script().Send("data\r\n").Stall(5000));
    RecordingSocket socket;
    PassLayer layer;
    ASSERT_TRUE(socket.AttachLayer(&layer));

    char buffer[16];
    EXPECT_EQ(socket.Receive(buffer, sizeof buffer), -1);
    EXPECT_EQ(CAsyncSocketEx::GetLastError(), WSAENOTSOCK);

    ASSERT_TRUE(socket.Create());
    EXPECT_EQ(layer.GetLayerStatus(), CAsyncSocketExLayer::kUnconnected);
    EXPECT_EQ(socket.Receive(buffer, sizeof buffer), -1);
    EXPECT_EQ(CAsyncSocketEx::GetLastError(), WSAENOTCONN);

    EXPECT_FALSE(socket.Connect("127.0.0.1", server.Port()));
    EXPECT_EQ(CAsyncSocketEx::GetLastError(), WSAEWOULDBLOCK);
    EXPECT_EQ(layer.GetLayerStatus(), CAsyncSocketExLayer::kConnecting);

    // A write event while connecting is dropped; the connect moves the
    // layer on, and the next write event is taken.
    layer.DispatchEvent(FD_WRITE, 0);
    EXPECT_TRUE(layer.seen.empty());
    ASSERT_TRUE(PumpUntil([&] { return socket.received == "data\r\n"; }));
    EXPECT_EQ(layer.GetLayerStatus(), CAsyncSocketExLayer::kConnected);
    EXPECT_EQ(socket.events[0], "connect 0");
    EXPECT_EQ(layer.seen, std::vector<std::string>{"send 0"});

    // State changes were told to the owner, new state first; setting the
    // same state again tells nothing.
    EXPECT_EQ(socket.notes, (std::vector<std::string>{"0:1<-0", "0:2<-1", "0:4<-2"}));
    layer.SetLayerStatus(CAsyncSocketExLayer::kConnected);
    EXPECT_EQ(socket.notes.size(), 3u);

    // A reset: the layer is aborted, its handler hears of it once, every
    // later event is ignored and sends fail with that error.
    layer.DispatchEvent(FD_CLOSE, WSAECONNRESET);
    EXPECT_EQ(layer.GetLayerStatus(), CAsyncSocketExLayer::kAborted);
    layer.DispatchEvent(FD_CLOSE, 0);
    layer.DispatchEvent(FD_WRITE, 0);
    EXPECT_EQ(layer.seen, (std::vector<std::string>{"send 0", "close " + std::to_string(WSAECONNRESET)}));
    EXPECT_EQ(layer.LowerSend("x", 1, 0), -1);
    EXPECT_EQ(CAsyncSocketEx::GetLastError(), WSAECONNRESET);
    EXPECT_TRUE(socket.Saw("close " + std::to_string(WSAECONNRESET)));

    socket.Close();
    EXPECT_EQ(layer.GetLayerStatus(), CAsyncSocketExLayer::kNone);
}

TEST(SocketLayerChain, PostedEventsReachTheOwnerOnlyThroughItsMask)
{
    ScriptedLineServer server(ScriptedLineServer::Script().Stall(5000));
    PassLayer layer; // outlives the socket, whose end closes the chain
    RecordingSocket socket;
    ASSERT_TRUE(socket.AttachLayer(&layer));
    ASSERT_TRUE(socket.Create(0, SOCK_STREAM, FD_CONNECT | FD_CLOSE));
    (void)socket.Connect("127.0.0.1", server.Port());
    ASSERT_TRUE(PumpUntil([&] { return socket.Saw("connect 0"); }));

    EXPECT_TRUE(layer.PostLayerEvent(FD_READ, 0, true));
    for (int i = 0; i < 5; ++i)
        ThisThreadPump().RunOnePass(10);
    EXPECT_FALSE(socket.Saw("receive 0"));
    // The write event after the connect went to the layer, not the owner.
    EXPECT_EQ(layer.seen, std::vector<std::string>{"send 0"});
    EXPECT_FALSE(socket.Saw("send 0"));

    socket.AsyncSelect(FD_ALL_EVENTS);
    EXPECT_TRUE(layer.PostLayerEvent(FD_READ, 0, true));
    ASSERT_TRUE(PumpUntil([&] { return socket.Saw("receive 0"); }));

    // Posting a close moves the poster to "closed" at once.
    EXPECT_TRUE(layer.PostLayerEvent(FD_CLOSE, 0, true));
    EXPECT_EQ(layer.GetLayerStatus(), CAsyncSocketExLayer::kClosed);
    ASSERT_TRUE(PumpUntil([&] { return socket.Saw("close 0"); }));
}

TEST(SocketLayerChain, ASecondLayerBecomesTheBottom)
{
    ScriptedLineServer server(ScriptedLineServer::Script().ReadLine().Send("ok\r\n").Stall(5000));
    PassLayer top; // the layers outlive the socket, whose end closes the chain
    PassLayer bottom;
    RecordingSocket socket;
    ASSERT_TRUE(socket.AttachLayer(&top));
    ASSERT_TRUE(socket.AttachLayer(&bottom));
    EXPECT_EQ(top.GetLowerLayer(), &bottom);
    EXPECT_EQ(bottom.GetUpperLayer(), &top);
    EXPECT_EQ(bottom.GetOwner(), &socket);

    ASSERT_TRUE(socket.Create());
    EXPECT_EQ(top.GetLayerStatus(), CAsyncSocketExLayer::kUnconnected);
    EXPECT_EQ(bottom.GetLayerStatus(), CAsyncSocketExLayer::kUnconnected);
    (void)socket.Connect("127.0.0.1", server.Port());
    // Network events enter at the bottom; transparent layers pass the
    // connect straight up, so only the bottom layer's state follows it.
    ASSERT_TRUE(PumpUntil([&] { return socket.Saw("connect 0"); }));
    EXPECT_EQ(bottom.GetLayerStatus(), CAsyncSocketExLayer::kConnected);
    EXPECT_EQ(bottom.seen, std::vector<std::string>{"send 0"});

    // The top layer's sends reach the network through the bottom layer once
    // the top layer itself counts as connected.
    top.SetLayerStatus(CAsyncSocketExLayer::kConnected);
    EXPECT_EQ(socket.Send("hi\r\n", 4), 4);
    EXPECT_EQ(top.sends, 1);
    EXPECT_EQ(bottom.sends, 1);
    ASSERT_TRUE(PumpUntil([&] { return socket.received == "ok\r\n"; }));
}
