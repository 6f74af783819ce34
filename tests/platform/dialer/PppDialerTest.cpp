// Dial-up through pppd, against a stand-in "pppd" script that records its
// command line and the password it reads from descriptor 3, and plays a
// link that comes up (a daemon with a pid file), fails with an exit code,
// or never answers.
#include "platform/dialer/PppDialer.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using kavrin::DialupGap;
using kavrin::PppDialer;

constexpr const char* kFakePppd = R"SH(#!/bin/bash
dir=$(dirname "$0")
if [ "$1" = "--daemon" ]; then
  trap 'rm -f "$2"; exit 0' TERM
  while true; do sleep 0.05; done
fi
printf '%s\n' "$@" > "$dir/args"
if [ -e /proc/self/fd/3 ]; then cat <&3 > "$dir/password"; fi
mode=$(cat "$dir/mode")
case "$mode" in
  fail:*) exit "${mode#fail:}";;
  hang) exec sleep 100;;
esac
link=""
prev=""
for a in "$@"; do
  [ "$prev" = "linkname" ] && link="$a"
  prev="$a"
done
pidfile="$dir/run/ppp-$link.pid"
"$0" --daemon "$pidfile" </dev/null >/dev/null 2>&1 &
printf '%s\n%s\n' "$!" "$(cat "$dir/device")" > "$pidfile"
exit 0
)SH";

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Running, not ended (an ended daemon may stay a zombie for a while when
// nothing reaps orphans).
bool Alive(pid_t pid)
{
    if (::kill(pid, 0) != 0)
        return false;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto paren = line.rfind(')');
    return paren == std::string::npos || paren + 2 >= line.size() || line[paren + 2] != 'Z';
}

class PppDialerTest : public ::testing::Test {
protected:
    PppDialerTest()
    {
        fs::create_directories(folder.path() / "bin");
        fs::create_directories(folder.path() / "bin" / "run");
        fs::create_directories(folder.path() / "peers");
        std::ofstream(folder.path() / "peers" / "isp") << "/dev/ttyS0 115200\n";
        std::ofstream(folder.path() / "peers" / "other") << "/dev/ttyS1 115200\n";
        std::ofstream(Bin("pppd")) << kFakePppd;
        fs::permissions(Bin("pppd"), fs::perms::owner_all);
        SetMode("up");
        std::ofstream(Bin("device")) << "lo";
        ::setenv("KAVRIN_PPP_PEERS", (folder.path() / "peers").c_str(), 1);
    }
    ~PppDialerTest() override { ::unsetenv("KAVRIN_PPP_PEERS"); }

    fs::path Bin(const std::string& name) const { return folder.path() / "bin" / name; }
    void SetMode(const std::string& mode) { std::ofstream(Bin("mode")) << mode; }
    PppDialer::Options Options(int dialTimeoutMs = 10000) const
    {
        PppDialer::Options o;
        o.pppd = Bin("pppd").string();
        o.pidFolder = Bin("run").string() + "/";
        o.dialTimeoutMs = dialTimeoutMs;
        o.hangUpTimeoutMs = 5000;
        return o;
    }
    pid_t DaemonPid(const std::string& entry) const
    {
        return static_cast<pid_t>(std::atoi(ReadFile(Bin("run") / ("ppp-" + entry + ".pid")).c_str()));
    }

    kavrin::test::TempFolder folder;
};

TEST_F(PppDialerTest, DialsWithThePasswordOnADescriptorAndHangsUpItsOwnPppd)
{
    PppDialer dialer(Options());
    EXPECT_TRUE(dialer.IsAvailable());
    std::string error;
    ASSERT_TRUE(dialer.Dial("isp", "kunde", "geheim 123", error)) << error;

    const std::string peerFile = (folder.path() / "peers" / "isp").string();
    EXPECT_EQ(ReadFile(Bin("args")), "file\n" + peerFile +
                                         "\nupdetach\nlinkname\nisp\nuser\nkunde\nplugin\npasswordfd.so\n"
                                         "passwordfd\n3\n");
    EXPECT_EQ(ReadFile(Bin("password")), "geheim 123");
    EXPECT_TRUE(dialer.IsConnected("isp"));
    EXPECT_FALSE(dialer.IsConnected("other"));

    const pid_t daemon = DaemonPid("isp");
    ASSERT_GT(daemon, 1);
    EXPECT_TRUE(Alive(daemon));
    EXPECT_TRUE(dialer.HangUp("isp"));
    EXPECT_FALSE(Alive(daemon));
    EXPECT_FALSE(dialer.IsConnected("isp"));
}

TEST_F(PppDialerTest, WithoutPasswordNoDescriptorIsHandedOver)
{
    PppDialer dialer(Options());
    std::string error;
    ASSERT_TRUE(dialer.Dial("isp", "", "", error)) << error;
    // The whole command line, one argument a line: no "user", no password
    // plugin (the peer file's path, wherever the test runs, is one line).
    const std::string peerFile = (folder.path() / "peers" / "isp").string();
    EXPECT_EQ(ReadFile(Bin("args")), "file\n" + peerFile + "\nupdetach\nlinkname\nisp\n");
    EXPECT_FALSE(fs::exists(Bin("password")));
    EXPECT_TRUE(dialer.HangUp("isp"));
}

TEST_F(PppDialerTest, FailuresAreReportedWithTheirReason)
{
    // A pppd that gives up is reported by its exit code, however long a
    // loaded machine takes to run it; only the hanging one meets the limit.
    PppDialer dialer(Options());
    std::string error;

    SetMode("fail:10");
    EXPECT_FALSE(dialer.Dial("isp", "u", "p", error));
    EXPECT_EQ(error, "pppd: die PPP Aushandlung schlug fehl");

    SetMode("hang");
    PppDialer impatient(Options(500));
    EXPECT_FALSE(impatient.Dial("isp", "u", "p", error));
    EXPECT_EQ(error, "pppd hat die Verbindung nicht rechtzeitig hergestellt");

    // Only phone-book entries reach pppd's command line.
    fs::remove(Bin("args"));
    for (const char* entry : {"unknown", "-opt", "", "../isp"}) {
        EXPECT_FALSE(dialer.Dial(entry, "u", "p", error)) << entry;
        EXPECT_NE(error.find("kein DFÜ-Eintrag"), std::string::npos) << error;
    }
    EXPECT_FALSE(fs::exists(Bin("args")));

    PppDialer missing({"/nonexistent/pppd", Bin("run").string() + "/", 1000, 1000});
    EXPECT_FALSE(missing.IsAvailable());
    EXPECT_FALSE(missing.Dial("isp", "u", "p", error));
}

TEST_F(PppDialerTest, HangUpLeavesAConnectionItDidNotDial)
{
    PppDialer first(Options());
    std::string error;
    ASSERT_TRUE(first.Dial("other", "", "", error)) << error;
    const pid_t daemon = DaemonPid("other");

    PppDialer second(Options()); // another dialer: not its connection
    EXPECT_TRUE(second.IsConnected("other"));
    EXPECT_TRUE(second.HangUp("other"));
    EXPECT_TRUE(Alive(daemon));
    EXPECT_TRUE(first.HangUp("other"));
    EXPECT_FALSE(Alive(daemon));
}

TEST_F(PppDialerTest, ListsThePhoneBookInNameOrder)
{
    PppDialer dialer(Options());
    const auto entries = dialer.ListEntries();
    ASSERT_TRUE(entries);
    EXPECT_EQ(*entries, (std::vector<std::string>{"isp", "other"}));
}

// What the user is told is missing, in the order it matters: pppd first,
// then its peers folder, then an entry in it.
TEST_F(PppDialerTest, TheGapNamesWhatIsMissingForDialUp)
{
    const std::string peers = (folder.path() / "peers").string();
    EXPECT_EQ(PppDialer(Options()).Gap().kind, DialupGap::kNone);

    PppDialer::Options noPppd = Options();
    noPppd.pppd = "/nonexistent/pppd";
    const DialupGap program = PppDialer(noPppd).Gap();
    EXPECT_EQ(program.kind, DialupGap::kProgram);
    EXPECT_EQ(program.path, "/nonexistent/pppd");

    fs::remove(folder.path() / "peers" / "isp");
    fs::remove(folder.path() / "peers" / "other");
    const DialupGap empty = PppDialer(Options()).Gap();
    EXPECT_EQ(empty.kind, DialupGap::kNoEntries);
    EXPECT_EQ(empty.path, peers);

    fs::remove(folder.path() / "peers");
    const DialupGap folderGone = PppDialer(Options()).Gap();
    EXPECT_EQ(folderGone.kind, DialupGap::kPhoneBook);
    EXPECT_EQ(folderGone.path, peers);
}

} // namespace
