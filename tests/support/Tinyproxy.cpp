#include "tests/support/Tinyproxy.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace kavrin::test {

Tinyproxy::Tinyproxy()
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        port_ = FreeLoopbackPort();
        std::ofstream config(folder_ / "tinyproxy.conf");
        if (::geteuid() == 0)
            config << "User nobody\nGroup nogroup\n";
        config << "Port " << port_ << "\n"
               << "Listen 127.0.0.1\n"
               << "Allow 127.0.0.1\n"
               << "Timeout 60\n"
               << "MaxClients 20\n"
               << "LogLevel Info\n"
               << "DisableViaHeader Yes\n";
        config.close();
        process_ = BackgroundProcess({"/usr/bin/tinyproxy", "-d", "-c", folder_ / "tinyproxy.conf"},
                                     folder_ / "tinyproxy.out");
        for (int i = 0; i < 250; ++i) {
            if (PortInUse("127.0.0.1", port_, false))
                return;
            if (!process_.Running())
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        process_.Stop();
    }
    throw std::runtime_error("tinyproxy did not come up: " + Log());
}

std::string Tinyproxy::Log() const
{
    std::ostringstream text;
    text << std::ifstream(folder_ / "tinyproxy.out").rdbuf();
    return text.str();
}

} // namespace kavrin::test
