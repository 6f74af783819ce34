// Tinyproxy: a private tinyproxy on a free port of 127.0.0.1 that accepts
// only loopback clients; its configuration, log and pid file live in its own
// temporary folder. Options may ask for Basic credentials. Throws
// std::runtime_error (with its log) when it does not come up; stopped with
// the object.
#pragma once

#include "tests/support/ChildProcess.h"
#include "tests/support/TempFolder.h"

#include <string>

namespace kavrin::test {

class Tinyproxy {
public:
    struct Options {
        // When set, clients must send these as Basic proxy credentials.
        std::string user;
        std::string password;
    };

    Tinyproxy() : Tinyproxy(Options{}) {}
    explicit Tinyproxy(const Options& options);
    [[nodiscard]] unsigned Port() const { return m_port; }
    [[nodiscard]] std::string Log() const;

private:
    TempFolder m_folder;
    unsigned m_port = 0;
    BackgroundProcess m_process;
};

} // namespace kavrin::test
