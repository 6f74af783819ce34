// Dante: a private SOCKS proxy (danted) on a free port of 127.0.0.1 for
// one test. It serves SOCKS4 and SOCKS5 to loopback clients and lets them
// connect and bind to loopback only. With `requireUser` it asks SOCKS5
// clients for user and password, checked against the system's accounts
// (inside a private network, see TestAccount), and turns SOCKS4 away.
// Its configuration, log and pid file live in its own temporary folder; it
// runs in its own process group and is stopped with the object.
// Construction throws std::runtime_error (with its log) when it does not
// come up.
#pragma once

#include "tests/support/ChildProcess.h"
#include "tests/support/TempFolder.h"

#include <string>

namespace kavrin::test {

class Dante {
public:
    struct Options {
        bool requireUser = false;
    };

    Dante() : Dante(Options{}) {}
    explicit Dante(const Options& options);

    static constexpr const char* kHost = "127.0.0.1";
    [[nodiscard]] unsigned Port() const { return m_port; }
    [[nodiscard]] std::string Log() const;

private:
    TempFolder m_folder;
    unsigned m_port = 0;
    BackgroundProcess m_process;
};

} // namespace kavrin::test
