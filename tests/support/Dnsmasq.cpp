/*
 * Turns the records of a test into dnsmasq command-line options and runs the server with them. The
 * record methods append to m_options and return the object for chaining; Start() reads that list
 * once, so a record added later needs another Start(). The query counters work on the text of the
 * daemon's log.
 */
#include "tests/support/Dnsmasq.h"

#include "tests/support/TextFile.h"

#include <algorithm>
#include <chrono>
#include <sstream>
#include <stdexcept>

namespace kavrin::test {

Dnsmasq& Dnsmasq::A(const std::string& name, const std::string& address)
{
    m_options.push_back("--host-record=" + name + "," + address);
    return *this;
}

Dnsmasq& Dnsmasq::Mx(const std::string& domain, const std::string& exchanger, int preference)
{
    // For example, Mx("firma.test", "mail.firma.test", 10) becomes
    // --mx-host=firma.test,mail.firma.test,10.
    m_options.push_back("--mx-host=" + domain + "," + exchanger + "," + std::to_string(preference));
    return *this;
}

Dnsmasq& Dnsmasq::Cname(const std::string& alias, const std::string& target)
{
    m_options.push_back("--cname=" + alias + "," + target);
    return *this;
}

Dnsmasq& Dnsmasq::Txt(const std::string& name, const std::string& text)
{
    // dnsmasq splits the option at commas; the quotes keep a text with commas in one string.
    m_options.push_back("--txt-record=" + name + ",\"" + text + "\"");
    return *this;
}

Dnsmasq& Dnsmasq::Local(const std::string& zone)
{
    m_options.push_back("--local=/" + zone + "/");
    return *this;
}

Dnsmasq& Dnsmasq::AddressForAll(const std::string& zone, const std::string& address)
{
    m_options.push_back("--address=/" + zone + "/" + address);
    return *this;
}

Dnsmasq& Dnsmasq::Forward(const std::string& zone, const std::string& server)
{
    m_options.push_back("--server=/" + zone + "/" + server);
    return *this;
}

void Dnsmasq::Start(const std::string& address, unsigned port)
{
    // Kept for ResolvConf(), which has no place for a port: a resolver using that text asks port
    // 53, whatever port is given here.
    m_address = address;
    // The first options keep the machine's own settings, upstream servers and hosts file out.
    // --log-queries writes the lines that QueriesFor() and QueriesEndingIn() count.
    std::vector<std::string> argv = {
        "/usr/sbin/dnsmasq", "--keep-in-foreground", "--conf-file=/dev/null", "--no-resolv", "--no-hosts",
        "--no-poll", "--bind-interfaces", "--listen-address=" + address, "--port=" + std::to_string(port),
        "--user=root", "--pid-file=" + (m_folder / "dnsmasq.pid"), "--log-queries",
        "--log-facility=" + (m_folder / "dnsmasq.log")};
    argv.insert(argv.end(), m_options.begin(), m_options.end());
    m_process = BackgroundProcess(argv, m_folder / "dnsmasq.out");
    if (m_process.WaitUntilReady([&] { return PortInUse(address, port, true); }, std::chrono::seconds(5)))
        return;
    throw std::runtime_error("dnsmasq did not come up: " + Log());
}

std::string Dnsmasq::Log() const
{
    return ReadTextFile(m_folder.path() / "dnsmasq.out") + ReadTextFile(m_folder.path() / "dnsmasq.log");
}

namespace {

// The names of the "query[A] NAME from ..." lines of the query log.
std::vector<std::string> QueriedNames(const std::string& log)
{
    std::vector<std::string> names;
    std::istringstream lines(log);
    std::string line;
    const std::string mark = "query[A] ";
    while (std::getline(lines, line)) {
        const auto at = line.find(mark);
        if (at == std::string::npos)
            continue;
        const auto start = at + mark.size();
        names.push_back(line.substr(start, line.find(' ', start) - start));
    }
    return names;
}

} // namespace

int Dnsmasq::QueriesFor(const std::string& name) const
{
    const auto names = QueriedNames(Log());
    // Compares whole names, case included; a name asked for three times counts three times.
    return static_cast<int>(std::count(names.begin(), names.end(), name));
}

int Dnsmasq::QueriesEndingIn(const std::string& suffix) const
{
    const auto names = QueriedNames(Log());
    // The suffix is compared as plain text, not by labels: "firma.test" also counts
    // "otherfirma.test", while ".firma.test" leaves out the zone's own name.
    return static_cast<int>(
        std::count_if(names.begin(), names.end(), [&](const std::string& name) { return name.ends_with(suffix); }));
}

} // namespace kavrin::test
