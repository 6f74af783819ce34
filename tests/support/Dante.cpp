#include "tests/support/Dante.h"

#include "tests/support/TextFile.h"

#include <stdexcept>
#include <unistd.h>

namespace kavrin::test {

Dante::Dante(const Options& options)
{
    if (::geteuid() != 0)
        throw std::runtime_error("danted needs root to check passwords and to change users");
    const std::string method = options.requireUser ? "username" : "none";
    process_ = StartLoopbackDaemon(
        "danted",
        [&](unsigned port) -> std::vector<std::string> {
            WriteTextFile(folder_ / "danted.conf",
                          "logoutput: " + (folder_ / "danted.log") + "\n"
                          "internal: 127.0.0.1 port = " + std::to_string(port) + "\n"
                          "external: 127.0.0.1\n"
                          "clientmethod: none\n"
                          "socksmethod: " + method + "\n"
                          "user.privileged: root\n"
                          "user.unprivileged: nobody\n"
                          "client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n"
                          "socks pass { from: 127.0.0.0/8 to: 127.0.0.0/8 command: connect bind }\n"
                          "socks pass { from: 127.0.0.0/8 to: 0.0.0.0/0 command: bindreply }\n"
                          "socks block { from: 0.0.0.0/0 to: 0.0.0.0/0 log: error connect }\n");
            return {"/usr/sbin/danted", "-f", folder_ / "danted.conf", "-N", "1", "-p", folder_ / "danted.pid"};
        },
        folder_ / "danted.out", [this] { return Log(); }, port_);
}

std::string Dante::Log() const
{
    return ReadTextFile(folder_.path() / "danted.out") + ReadTextFile(folder_.path() / "danted.log");
}

} // namespace kavrin::test
