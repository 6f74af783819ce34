// The console of "KavrinSrv debug": every log line as the log file has it,
// and a console that takes nothing (a full pipe, a stopped terminal) never
// holds the service up: what it could not take is counted and said with
// the next line it takes.
#include "core/config/Kavrin_Configuration.h"
#include "platform/registry/Registry.h"
#include "service/log/ConsoleLogSink.h"
#include "service/log/LogWriter.h"
#include "tests/support/HangGuard.h"
#include "tests/support/LocalTime.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

using kavrin::ConsoleLogSink;
using kavrin::LogWriter;

class ConsoleLogSinkTest : public ::testing::Test {
protected:
    ConsoleLogSinkTest() : writer(config, folder.path().string() + "/")
    {
        kavrin::SetRegistryPath(folder / "registry.db");
        writer.SetClock([] { return kavrin::test::LocalTime(2024, 3, 7, 9, 5, 2); });
        EXPECT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
    }
    ~ConsoleLogSinkTest() override
    {
        ::close(pipe[0]);
        ::close(pipe[1]);
        kavrin::SetRegistryPath({});
    }
    // Everything the pipe holds now.
    std::string Drain() const
    {
        std::string all;
        const int flags = ::fcntl(pipe[0], F_GETFL);
        (void)::fcntl(pipe[0], F_SETFL, flags | O_NONBLOCK);
        char buffer[65536];
        for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;)
            all.append(buffer, static_cast<std::size_t>(n));
        (void)::fcntl(pipe[0], F_SETFL, flags);
        return all;
    }

    kavrin::test::TempFolder folder;
    Kavrin_Configuration config;
    LogWriter writer;
    int pipe[2] = {-1, -1};
};

TEST_F(ConsoleLogSinkTest, EveryLineAsTheLogFileHasIt)
{
    ConsoleLogSink console(writer, pipe[1]);
    writer.WriteLogLine("Starte Kavrin");
    writer.WriteLogLine("Mail Zyklus startet\n");
    const std::string stamp = LogWriter::TimeStamp(kavrin::test::LocalTime(2024, 3, 7, 9, 5, 2));
    EXPECT_EQ(Drain(), stamp + ": Starte Kavrin\n" + stamp + ": Mail Zyklus startet\n");
}

TEST_F(ConsoleLogSinkTest, AConsoleThatTakesNothingHoldsNothingUp)
{
    ConsoleLogSink console(writer, pipe[1]);
    const std::string line(1000, 'x');
    // Far more than the pipe holds, and nobody reads it meanwhile: a console
    // that waited for its reader would never get through them. Should it
    // wait, the guard reads the pipe after a while and the test fails.
    {
        kavrin::test::HangGuard guard(30000, [this](const std::atomic<bool>& ended) {
            while (!ended) {
                (void)Drain();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        for (int i = 0; i < 1000; ++i)
            writer.WriteLogLine(line);
        ASSERT_TRUE(guard.End()) << "the writes waited for the console's reader";
    }
    const std::size_t skipped = console.Skipped();
    EXPECT_GT(skipped, 0u);

    const std::string shown = Drain();
    EXPECT_LT(shown.size(), 1000u * line.size());
    writer.WriteLogLine("after");
    const std::string next = Drain();
    EXPECT_EQ(next.rfind("[" + std::to_string(skipped) + " log lines not shown: the console took none]\n", 0), 0u)
        << next;
    EXPECT_NE(next.find(": after\n"), std::string::npos) << next;
    EXPECT_EQ(console.Skipped(), 0u);
}

} // namespace
