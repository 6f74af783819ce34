// The running service at rest sleeps until its next minute check instead of
// looking several times a second, and what must be served at once (a
// control signal, an administrator's command, a stop) still ends the sleep
// at once. Wake-ups are counted as the voluntary context switches of all
// the service's threads: a thread that blocks and is woken makes one, a
// busy machine that takes the processor away makes none.
#include "tests/service/AdminTestClient.h"
#include "tests/service/ServiceTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <thread>

namespace kavrin::test {
namespace {

namespace fs = std::filesystem;
using std::chrono::steady_clock;

constexpr auto kWindow = std::chrono::seconds(3);
// What a request may take to be served; the loop itself would sleep on for
// at least kMinuteLeft.
constexpr auto kPrompt = std::chrono::seconds(5);
constexpr auto kMinuteLeft = std::chrono::seconds(20);

long VoluntarySwitches(pid_t pid)
{
    long sum = 0;
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream status(task.path() / "status");
        const std::string key = "voluntary_ctxt_switches:";
        for (std::string line; std::getline(status, line);)
            if (line.rfind(key, 0) == 0)
                sum += std::stol(line.substr(key.size()));
    }
    return sum;
}

// The fewest wake-ups seen in one window, trying windows until one shows at
// most one a second or `limit` passed (the start-up's work may still be
// going on in the first).
long FewestWakeUpsInAWindow(pid_t pid, std::chrono::seconds limit)
{
    const auto end = steady_clock::now() + limit;
    long fewest = LONG_MAX;
    while (steady_clock::now() < end && fewest > kWindow.count()) {
        const long before = VoluntarySwitches(pid);
        std::this_thread::sleep_for(kWindow); // the window being measured
        fewest = std::min(fewest, VoluntarySwitches(pid) - before);
    }
    return fewest;
}

// Returns when at least kMinuteLeft remain of the current minute: a
// request then comes while the loop would sleep on for that long.
void AwayFromTheMinutesEnd()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    const auto left = std::chrono::seconds(60 - local.tm_sec);
    if (left < kMinuteLeft)
        std::this_thread::sleep_until(std::chrono::system_clock::from_time_t(now) + left + std::chrono::seconds(1));
}

TEST(ServiceIdle, SleepsBetweenItsChecksAndWakesAtOnceForRequests)
{
    ScriptedSmtpServer smtp;
    ServiceHome home;
    home.Store(home.BaseConfiguration(smtp.Port()));
    ServiceProcess service(home.Options());
    ASSERT_TRUE(service.WaitForLog(kStarting, kStartMs)) << service.Output();
    const unsigned viewerPort = AdminChannelPort(service);
    ASSERT_NE(viewerPort, 0u) << service.LogText();

    EXPECT_LE(FewestWakeUpsInAWindow(service.Pid(), std::chrono::seconds(30)), kWindow.count()) << service.LogText();

    const std::string started = Text(TextId::MailCycleStarting);
    const std::string finished = Text(TextId::MailCycleFinished);
    AwayFromTheMinutesEnd();
    auto asked = steady_clock::now();
    service.Signal(SIGUSR1);
    ASSERT_TRUE(service.WaitForLog(started, kCycleMs)) << service.LogText();
    EXPECT_LT(steady_clock::now() - asked, kPrompt) << "control signal\n" << service.LogText();
    ASSERT_TRUE(service.WaitForLog(finished, kCycleMs)) << service.LogText();

    AdminTestClient admin(viewerPort);
    ASSERT_TRUE(admin.WaitFor(".\r\n\r\n")) << service.LogText();
    AwayFromTheMinutesEnd();
    asked = steady_clock::now();
    ASSERT_TRUE(admin.Send("t")) << service.LogText();
    ASSERT_TRUE(service.WaitForLog(started, kCycleMs, 2)) << service.LogText();
    EXPECT_LT(steady_clock::now() - asked, kPrompt) << "administrator's command\n" << service.LogText();
    ASSERT_TRUE(service.WaitForLog(finished, kCycleMs, 2)) << service.LogText();

    AwayFromTheMinutesEnd();
    asked = steady_clock::now();
    service.Signal(SIGTERM);
    EXPECT_EQ(service.WaitForExit(kCycleMs), 0) << service.LogText();
    EXPECT_LT(steady_clock::now() - asked, kPrompt) << "stop\n" << service.LogText();
}

} // namespace
} // namespace kavrin::test
