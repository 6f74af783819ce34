#include "core/ccException.h"
#include "net/ccSSLSocket.h"
#include "tests/net/NetTestSupport.h"
#include "tests/support/OpenSslServer.h"

#include <gtest/gtest.h>

using kavrin::test::OpenSslServer;
using kavrin::test::RecordingLog;

TEST(SslSocket, HandshakeAndLineExchange)
{
    OpenSslServer server;
    server.Send("+OK ready\r\n");
    RecordingLog log;
    ccSSLSocket socket;
    socket.m_pLog = &log;
    socket.m_nTimeout = 20;
    ASSERT_TRUE(socket.Create());
    EXPECT_EQ(socket.TlsStartResult(), 0);
    socket.OpenConnection(OpenSslServer::kHost, server.Port());
    EXPECT_EQ(socket.ReceiveResponse(), "+OK ready\r\n");
    EXPECT_EQ(socket.TransmitLine("USER anna\r\n"), 11);
    ASSERT_TRUE(kavrin::test::PumpUntilReceived(server, "USER anna\r\n"));
    server.Send("+OK fine\r\nsecond line\r\n");
    EXPECT_EQ(socket.ReceiveResponse(), "+OK fine\r\n");
    EXPECT_EQ(socket.ReceiveLine(), "second line\r\n");
    socket.CloseConnection();
    EXPECT_TRUE(log.lines.empty()) << log.All();
}
