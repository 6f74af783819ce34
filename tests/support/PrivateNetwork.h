// PrivateNetwork: runs one test inside a private network and mount namespace
// (unshare -nm, as root), so that name resolution, fixed ports such as 25 and
// 80, and anything that could reach past loopback stay inside the test. The
// test re-executes its own binary for itself under unshare; inside, loopback
// is up with a default route on it, and /etc/resolv.conf and /etc/hosts are
// replaced (bind mounts) by the test's own files. Without root or unshare
// the test is skipped with a message.
//
//   TEST(Suite, Name) {
//       KAVRIN_IN_PRIVATE_NETWORK();   // the rest runs in the namespace
//       ...
//   }
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace kavrin::test {

// True in the re-executed test process inside the namespace.
[[nodiscard]] bool InPrivateNetwork();

struct PrivateNetworkRun {
    bool skipped = false;
    std::string reason;    // why it was skipped
    int exitCode = -1;
    std::string output;    // the inner run's output
};

// Runs the current test again in a private namespace and waits for it.
[[nodiscard]] PrivateNetworkRun RunCurrentTestInPrivateNetwork();

// For a program that is no test (a benchmark): starts the program again,
// with the same arguments, in a private namespace, and becomes that run
// (exec). Returns only when that is not possible, with the reason.
[[nodiscard]] std::string RerunProgramInPrivateNetwork(char** argv);

// Inside: brings loopback up, routes everything to it, and makes
// /etc/resolv.conf and /etc/hosts show the given texts.
void PreparePrivateNetwork(const std::string& resolvConf = "nameserver 127.0.0.1\n",
                           const std::string& hosts = "127.0.0.1\tlocalhost\n");

// Inside: makes the file `target` show `text` with the mode (a bind mount of
// a copy), for the rest of the namespace's life.
void OverlayFile(const std::string& target, const std::string& text, unsigned mode = 0644);

// Inside, after PreparePrivateNetwork: a pair of linked interfaces, v0 with
// 10.9.0.1/24 and v1 with 10.9.0.2/24, that carry broadcasts like two
// machines on one LAN; the default route goes through v0.
void AddPrivateLan();

} // namespace kavrin::test

#define KAVRIN_IN_PRIVATE_NETWORK()                                                          \
    do {                                                                                     \
        if (!::kavrin::test::InPrivateNetwork()) {                                           \
            const ::kavrin::test::PrivateNetworkRun m_run =                                   \
                ::kavrin::test::RunCurrentTestInPrivateNetwork();                            \
            if (m_run.skipped)                                                                \
                GTEST_SKIP() << m_run.reason;                                                 \
            ASSERT_EQ(m_run.exitCode, 0) << "inside the private network:\n" << m_run.output;   \
            return;                                                                          \
        }                                                                                    \
    } while (0)
