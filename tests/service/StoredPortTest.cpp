// A port stored outside 1-65535 (typed before the dialogs checked it, or
// written into the registry by hand) is named in the log and nothing is
// connected: before, 99999 was cut to 16 bits and the user name went to
// port 34463.
#include "tests/service/ServiceTestSupport.h"
#include "tests/support/ScriptedLineServer.h"

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

namespace kavrin::test {
namespace {

constexpr int kStoredPort = 99999;
constexpr unsigned kCutPort = kStoredPort & 0xFFFF; // 34463

TEST(StoredPort, APortOutsideTheRangeIsNamedInTheLogAndNothingIsConnected)
{
    std::unique_ptr<ScriptedLineServer> cutPort;
    try {
        ScriptedLineServer::Options options;
        options.port = kCutPort;
        cutPort = std::make_unique<ScriptedLineServer>(
            ScriptedLineServer::Script().Send("+OK ready\r\n").ReadLine().Send("+OK\r\n").ReadLine(), options);
    } catch (const std::exception& e) {
        GTEST_SKIP() << "port " << kCutPort << " is taken on this machine: " << e.what();
    }

    ServiceHome home;
    auto config = home.BaseConfiguration(kStoredPort);
    config.Mailboxes = {LoopbackMailbox(kStoredPort)};
    home.Store(config);

    ServiceProcess service(home.Options());
    ASSERT_TRUE(service.WaitForLog(kStarting, kStartMs)) << service.Output();
    service.Signal(SIGUSR1);
    ASSERT_TRUE(service.WaitForLog(Text(TextId::MailCycleFinished), kCycleMs)) << service.LogText();

    // The mailbox's port (nothing was fetched, so Exchange, whose stored
    // port is the same, is not contacted; the delivery tests cover it).
    const std::string refusal = "Port 99999 für 127.0.0.1 liegt nicht zwischen 1 und 65535";
    EXPECT_EQ(service.CountInLog(refusal), 1) << service.LogText();
    service.Signal(SIGTERM);
    EXPECT_EQ(service.WaitForExit(kStartMs), 0);
    EXPECT_EQ(cutPort->Accepted(), 0);
    EXPECT_EQ(cutPort->Received(), "");
}

} // namespace
} // namespace kavrin::test
