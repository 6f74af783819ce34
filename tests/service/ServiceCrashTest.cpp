// KavrinSrv killed by a crash signal while it runs: it leaves a crash
// record whose trace addr2line resolves to source lines of the program,
// reports the fatal text on standard error and in the system log, and dies
// by the signal itself.
#include "tests/service/ServiceTestSupport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/SyslogPeer.h"
#include "tests/support/TextFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <regex>
#include <sstream>

namespace kavrin::test {
namespace {

TEST(ServiceCrash, ASegmentationSignalLeavesARecordThatResolvesToSourceLines)
{
    ServiceHome home;
    home.Store(home.BaseConfiguration(1));
    SyslogPeer peer((home.Root() / "log").string());
    auto options = home.Options();
    options.environment.push_back(peer.Environment());
    ServiceProcess service(options);
    ASSERT_TRUE(service.WaitForLog("Starte Kavrin", 10000)) << service.Output();

    service.SignalRunLoop(SIGSEGV);
    EXPECT_EQ(service.WaitForExit(10000), 128 + SIGSEGV) << service.Output();
    EXPECT_NE(service.Output().find("*** Unhandled Exception!\n   ExpCode: 0xC0000005\n"), std::string::npos)
        << service.Output();
    const auto event = peer.WaitFor("Unhandled Exception", 5000);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->rfind("<27>", 0), 0u) << *event;

    const std::string record = ReadTextFile(home.Home() / "KavrinSrv.exp.log");
    ASSERT_EQ(record.rfind("######## EXCEPTION: 0xC0000005 at address: 0x", 0), 0u) << record;
    EXPECT_NE(record.find(": ACCESS VIOLATION \n1: "), std::string::npos) << record;

    // Every frame of the program itself, as addr2line reads it.
    const std::string binary = ServiceProcess::Binary().string();
    const std::regex frame("\n1: " + std::regex_replace(binary, std::regex("[.^$|()\\[\\]{}*+?\\\\]"), "\\$&") +
                           "\\((0x[0-9A-F]+)\\) \\+\\d+ bytes \\(([^\n]*)\\)");
    std::vector<std::string> command = {"/usr/bin/addr2line", "-e", binary};
    std::vector<std::string> names;
    for (auto it = std::sregex_iterator(record.begin(), record.end(), frame); it != std::sregex_iterator(); ++it) {
        command.push_back((*it)[1]);
        names.push_back((*it)[2]);
    }
    ASSERT_GE(names.size(), 3u) << record;
    // The trace is the one of the thread the signal was sent to.
    EXPECT_NE(std::find(names.begin(), names.end(), "kavrin::RunServiceWorker()"), names.end()) << record;
    std::string lines;
    ASSERT_EQ(RunCommand(command, &lines), 0) << lines;
    std::istringstream in(lines);
    int resolved = 0;
    for (std::string line; std::getline(in, line);)
        if (std::regex_match(line, std::regex(".*/(service|platform|mail|net|core)/.*\\.(cpp|h):[1-9][0-9]*( .*)?")))
            ++resolved;
    EXPECT_GE(resolved, 3) << record << "\naddr2line:\n" << lines;
}

} // namespace
} // namespace kavrin::test
