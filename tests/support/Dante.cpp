/*
 * Runs danted for one test with a configuration made on the spot. The constructor checks for root,
 * then gives StartLoopbackDaemon a callback that writes danted.conf for a port and returns the
 * command line, and another that reads the logs. Port() hands out the m_port passed along there.
 */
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
    m_process = StartLoopbackDaemon(
        "danted",
        [&](unsigned port) -> std::vector<std::string> {
            WriteTextFile(m_folder / "danted.conf",
                          "logoutput: " + (m_folder / "danted.log") + "\n"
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
            return {"/usr/sbin/danted", "-f", m_folder / "danted.conf", "-N", "1", "-p", m_folder / "danted.pid"};
        },
        m_folder / "danted.out", [this] { return Log(); }, m_port);
}

std::string Dante::Log() const
{
    return ReadTextFile(m_folder.path() / "danted.out") + ReadTextFile(m_folder.path() / "danted.log");
}

} // namespace kavrin::test
