#include "tests/support/Dnsmasq.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace kavrin::test {

Dnsmasq& Dnsmasq::A(const std::string& name, const std::string& address)
{
    options_.push_back("--host-record=" + name + "," + address);
    return *this;
}

Dnsmasq& Dnsmasq::Mx(const std::string& domain, const std::string& exchanger, int preference)
{
    options_.push_back("--mx-host=" + domain + "," + exchanger + "," + std::to_string(preference));
    return *this;
}

Dnsmasq& Dnsmasq::Cname(const std::string& alias, const std::string& target)
{
    options_.push_back("--cname=" + alias + "," + target);
    return *this;
}

Dnsmasq& Dnsmasq::Txt(const std::string& name, const std::string& text)
{
    options_.push_back("--txt-record=" + name + ",\"" + text + "\"");
    return *this;
}

void Dnsmasq::Start(const std::string& address, unsigned port)
{
    address_ = address;
    std::vector<std::string> argv = {
        "/usr/sbin/dnsmasq", "--keep-in-foreground", "--conf-file=/dev/null", "--no-resolv", "--no-hosts",
        "--no-poll", "--bind-interfaces", "--listen-address=" + address, "--port=" + std::to_string(port),
        "--user=root", "--pid-file=" + (folder_ / "dnsmasq.pid"), "--log-queries",
        "--log-facility=" + (folder_ / "dnsmasq.log")};
    argv.insert(argv.end(), options_.begin(), options_.end());
    process_ = BackgroundProcess(argv, folder_ / "dnsmasq.out");
    for (int i = 0; i < 250; ++i) {
        if (PortInUse(address, port, true))
            return;
        if (!process_.Running())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    throw std::runtime_error("dnsmasq did not come up: " + Log());
}

std::string Dnsmasq::Log() const
{
    std::ostringstream text;
    text << std::ifstream(folder_ / "dnsmasq.out").rdbuf() << std::ifstream(folder_ / "dnsmasq.log").rdbuf();
    return text.str();
}

} // namespace kavrin::test
