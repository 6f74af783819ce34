/*
 * Writes a loopback-only proxy configuration for the port the launcher offers, then has tinyproxy
 * started in the foreground with its output readable through Log().
 */
#include "tests/support/Tinyproxy.h"

#include "tests/support/TextFile.h"

#include <fstream>
#include <unistd.h>

namespace kavrin::test {

Tinyproxy::Tinyproxy(const Options& options)
{
    // m_process is declared after m_folder, so it is destroyed first and the folder outlives it.
    m_process = StartLoopbackDaemon(
        "tinyproxy",
        [&](unsigned port) -> std::vector<std::string> {
            // The stream is local to the lambda, so it is closed and flushed before the launcher
            // receives the command line.
            std::ofstream config(m_folder / "tinyproxy.conf");
            if (::geteuid() == 0)
                config << "User nobody\nGroup nogroup\n";
            config << "Port " << port << "\n"
                   << "Listen 127.0.0.1\n"
                   << "Allow 127.0.0.1\n"
                   << "Timeout 60\n"
                   << "MaxClients 20\n"
                   << "LogLevel Info\n"
                   << "DisableViaHeader Yes\n";
            // An empty user leaves the directive out, and the proxy then asks for no credentials,
            // even if a password is set.
            if (!options.user.empty())
                config << "BasicAuth " << options.user << " " << options.password << "\n";
            return {"/usr/bin/tinyproxy", "-d", "-c", m_folder / "tinyproxy.conf"};
        },
        m_folder / "tinyproxy.out", [this] { return Log(); }, m_port);
}

std::string Tinyproxy::Log() const
{
    return ReadTextFile(m_folder.path() / "tinyproxy.out");
}

} // namespace kavrin::test
