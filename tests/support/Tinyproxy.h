// Tinyproxy: a private tinyproxy on a free port of 127.0.0.1 that accepts
// only loopback clients; its configuration, log and pid file live in its own
// temporary folder. Throws std::runtime_error (with its log) when it does not
// come up; stopped with the object.
#pragma once

#include "tests/support/ChildProcess.h"
#include "tests/support/TempFolder.h"

#include <string>

namespace kavrin::test {

class Tinyproxy {
public:
    Tinyproxy();
    [[nodiscard]] unsigned Port() const { return port_; }
    [[nodiscard]] std::string Log() const;

private:
    TempFolder folder_;
    unsigned port_ = 0;
    BackgroundProcess process_;
};

} // namespace kavrin::test
