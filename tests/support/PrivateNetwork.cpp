/*
 * Moves a run into fresh network and mount namespaces by starting the binary again under unshare,
 * with an environment variable that tells the inner process where it is. A test starts a child
 * through the shell and collects its output and exit code, while a program replaces itself by
 * exec. The functions that change interfaces, routes or mounts check that variable first, since
 * outside they would alter the machine itself.
 */
#include "tests/support/PrivateNetwork.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace kavrin::test {

namespace {

constexpr const char* kMarker = "KAVRIN_PRIVATE_NETWORK";

// Returns stdout and stderr together. `status` receives the exit code, or -1 when the pipe cannot
// be opened or the command dies by a signal.
std::string Shell(const std::string& command, int& status)
{
    std::string output;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) {
        status = -1;
        return "cannot run: " + command;
    }
    std::array<char, 4096> buffer;
    std::size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        output.append(buffer.data(), n);
    const int raw = ::pclose(pipe);
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return output;
}

void RunOrThrow(const std::string& command)
{
    int status = 0;
    const std::string output = Shell(command, status);
    if (status != 0)
        throw std::runtime_error(command + " failed: " + output);
}

} // namespace

// Writes `text` to a file beside the test and mounts it over `target`.
void OverlayFile(const std::string& target, const std::string& text, unsigned mode)
{
    if (!InPrivateNetwork())
        throw std::logic_error("OverlayFile outside the private network");
    char pattern[] = "/tmp/kavrin-netns-XXXXXX";
    const int fd = ::mkstemp(pattern);
    if (fd < 0)
        throw std::runtime_error("mkstemp failed");
    ::fchmod(fd, static_cast<mode_t>(mode));
    ::close(fd);
    // The temporary stream is closed at the end of this statement, so the text is in the file
    // before the mount shows it.
    std::ofstream(pattern) << text;
    if (::mount(pattern, target.c_str(), nullptr, MS_BIND, nullptr) != 0)
        throw std::runtime_error("cannot bind-mount over " + target);
    ::unlink(pattern); // the mount keeps the file alive
}

bool InPrivateNetwork()
{
    const char* marker = std::getenv(kMarker);
    return marker && *marker == '1';
}

namespace {

// Why no private namespace can be made here; empty when one can.
std::string WhyNoPrivateNetwork()
{
    if (::geteuid() != 0)
        return "needs root to make a private network namespace (unshare -nm)";
    int status = 0;
    // Tries the real call with a command that does nothing, as even root may be denied new
    // namespaces, for instance in a container.
    const std::string probe = Shell("unshare -nm true", status);
    if (status != 0)
        return "unshare -nm is not available here: " + probe;
    return {};
}

} // namespace

PrivateNetworkRun RunCurrentTestInPrivateNetwork()
{
    PrivateNetworkRun run;
    run.reason = WhyNoPrivateNetwork();
    if (!run.reason.empty()) {
        run.skipped = true;
        return run;
    }
    int status = 0;
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string(info->test_suite_name()) + "." + info->name();
    // Names this process by number, because /proc/self would mean whichever process resolves it in
    // the child. The path stays valid while this process waits, and unshare -nm leaves process ids
    // as they are.
    const std::string self = "/proc/" + std::to_string(::getpid()) + "/exe";
    // The variable is set for this one command only. The inner run of the same test then finds
    // InPrivateNetwork true and carries on instead of starting yet another run.
    run.output = Shell(std::string(kMarker) + "=1 unshare -nm -- " + self + " --gtest_filter='" + filter + "'",
                       status);
    run.exitCode = status;
    return run;
}

std::string RerunProgramInPrivateNetwork(char** argv)
{
    std::string reason = WhyNoPrivateNetwork();
    if (!reason.empty())
        return reason;
    std::vector<char*> args = {const_cast<char*>("unshare"), const_cast<char*>("-nm"), const_cast<char*>("--")};
    // The program's own path: after the exec, /proc/<pid>/exe names unshare.
    std::string self(4096, '\0');
    const ssize_t length = ::readlink("/proc/self/exe", self.data(), self.size() - 1);
    if (length <= 0)
        return "cannot read /proc/self/exe";
    self.resize(static_cast<std::size_t>(length));
    // `args` keeps a pointer into `self`, so it is taken after the resize, and `self` must stay
    // unchanged until the exec.
    args.push_back(self.data());
    for (char** arg = argv + 1; *arg; ++arg)
        args.push_back(*arg);
    args.push_back(nullptr);
    ::setenv(kMarker, "1", 1);
    ::execvp("unshare", args.data());
    ::unsetenv(kMarker);
    return "cannot run unshare";
}

void PreparePrivateNetwork(const std::string& resolvConf, const std::string& hosts)
{
    if (!InPrivateNetwork())
        throw std::logic_error("PreparePrivateNetwork outside the private network");
    // Loopback is down in a new network namespace and has to come up before a route can use it.
    RunOrThrow("ip link set lo up");
    RunOrThrow("ip route replace default dev lo");
    OverlayFile("/etc/resolv.conf", resolvConf);
    OverlayFile("/etc/hosts", hosts);
}

void AddPrivateLan()
{
    if (!InPrivateNetwork())
        throw std::logic_error("AddPrivateLan outside the private network");
    RunOrThrow("ip link add v0 type veth peer name v1");
    RunOrThrow("ip addr add 10.9.0.1/24 brd + dev v0");
    RunOrThrow("ip addr add 10.9.0.2/24 brd + dev v1");
    RunOrThrow("ip link set v0 up");
    RunOrThrow("ip link set v1 up");
    // "replace" and not "add", because PreparePrivateNetwork has already put a default route on
    // lo.
    RunOrThrow("ip route replace default dev v0");
}

} // namespace kavrin::test
