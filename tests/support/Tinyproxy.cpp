#include "tests/support/Tinyproxy.h"

#include "tests/support/TextFile.h"

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <unistd.h>

namespace kavrin::test {

Tinyproxy::Tinyproxy(const Options& options)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        port_ = PickFreeLoopbackPort();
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
        if (!options.user.empty())
            config << "BasicAuth " << options.user << " " << options.password << "\n";
        config.close();
        process_ = BackgroundProcess({"/usr/bin/tinyproxy", "-d", "-c", folder_ / "tinyproxy.conf"},
                                     folder_ / "tinyproxy.out");
        if (process_.WaitUntilReady([this] { return PortInUse("127.0.0.1", port_, false); }, std::chrono::seconds(5)))
            return;
        process_.Stop();
    }
    throw std::runtime_error("tinyproxy did not come up: " + Log());
}

std::string Tinyproxy::Log() const
{
    return ReadTextFile(folder_.path() / "tinyproxy.out");
}

} // namespace kavrin::test
