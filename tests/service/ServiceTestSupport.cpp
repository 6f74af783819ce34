/*
 * Makes the mails, mailboxes and configurations that the service tests feed to a service process,
 * and reads back what it did from its listening ports, its program folder and the scripted SMTP
 * server. A test takes BaseConfiguration, changes what it needs and calls Store before it starts
 * the process with Options, because both use the same registry file. ServiceHome keeps no state
 * but its temp folder, from which its paths are derived. The other functions are free of state and
 * can be called in any order.
 */
#include "tests/service/ServiceTestSupport.h"

#include "core/FormatResourceMessage.h"
#include "net/admin/AdminProtocol.h"
#include "platform/registry/Registry.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ConfigFixtures.h"
#include "tests/support/ResourceText.h"
#include "tests/support/TcpClient.h"

#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

namespace kavrin::test {

namespace {

// Whether a connection to 127.0.0.1:port gets the administrator channel's
// greeting before `deadline`.
bool GreetsAsTheAdminChannel(unsigned port, std::chrono::steady_clock::time_point deadline)
{
    const std::string greeting = admin::Greeting(admin::LocalHostName(), port);
    const UniqueFd fd = ConnectTcp(port);
    std::string received;
    if (fd) {
        // Goes on only while the bytes so far are a prefix of the greeting, so a port that answers
        // with something else is given up at its first differing bytes. The read is capped at what
        // is still missing: with 15 of 40 bytes received, at most 25 are asked for.
        while (received.size() < greeting.size() && greeting.compare(0, received.size(), received) == 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd waiting{fd.Get(), POLLIN, 0};
            // The check for time left comes first because poll takes a negative time-out as
            // endless.
            if (left.count() <= 0 || ::poll(&waiting, 1, static_cast<int>(left.count())) <= 0)
                break;
            char buffer[1024];
            const ssize_t n = ::recv(fd.Get(), buffer, std::min(sizeof buffer, greeting.size() - received.size()), 0);
            if (n <= 0)
                break;
            received.append(buffer, static_cast<std::size_t>(n));
        }
    }
    return received == greeting;
}

} // namespace

std::string FirmMail(const std::string& tag)
{
    return "From: sender@example.org\nTo: kollege@firma.test\nSubject: " + tag + "\nMessage-ID: <" + tag +
           "@example.org>\n\nDer Text von " + tag + ".\n";
}

std::string LargeFirmMail(const std::string& tag, std::size_t bytes)
{
    std::string mail = FirmMail(tag);
    char line[96];
    // The size is reached before the end line is added. When bytes is no larger than the plain
    // mail, no numbered line is written.
    for (unsigned n = 1; mail.size() < bytes; ++n) {
        // The tag is cut to 20 characters here so that the line fits the buffer: 8 digits, 48
        // characters of fixed text, 20 of the tag and the newline make 77.
        std::snprintf(line, sizeof line, "%08u the quick brown fox jumps over the lazy dog of %.20s\n", n, tag.c_str());
        mail += line;
    }
    return mail + "end of " + tag + "\n";
}

std::shared_ptr<POP3_IMAP_Properties> DovecotMailbox(const Dovecot& dovecot, const std::string& user)
{
    auto m = std::make_shared<POP3_IMAP_Properties>();
    m->Server = Dovecot::kHost;
    m->Port = dovecot.Pop3Port();
    m->Username = user;
    m->Password = "secret";
    m->Displayname = user;
    m->Timeout = 10;
    m->Leave_Mail_on_Host = 0;
    return m;
}

std::shared_ptr<POP3_IMAP_Properties> LoopbackMailbox(unsigned port)
{
    auto m = std::make_shared<POP3_IMAP_Properties>();
    m->Server = "127.0.0.1";
    m->Port = static_cast<int>(port);
    m->Username = "user";
    m->Password = "secret";
    m->Timeout = 10;
    return m;
}

// The folder has to exist before MessageFiles walks it, as directory_iterator throws on a missing
// one.
ServiceHome::ServiceHome() { std::filesystem::create_directories(Home()); }

ServiceHome::~ServiceHome() = default;

Kavrin_Configuration ServiceHome::BaseConfiguration(unsigned smtpPort) const
{
    Kavrin_Configuration c;
    UseLoopbackExchange(c, smtpPort);
    c.Schedule_Mode = 0;
    c.Schedule_Waittime = 100000; // no cycle by the interval during a test
    c.UseHTTPProxy = true; // the connection probe stays on loopback
    c.HTTPProxy = "127.0.0.1";
    c.HTTPProxyPort = PickFreeLoopbackPort();
    c.Enable_Antispam = false;
    c.Enable_Antivirus = 0;
    return c;
}

void ServiceHome::Store(const Kavrin_Configuration& config) const
{
    // The registry path is a setting of the test process itself. It is reset before the result is
    // looked at, so that a save that returns false does not leave it set either.
    SetRegistryPath(Registry().string());
    const bool saved = config.SaveToRegistry();
    SetRegistryPath({});
    if (!saved)
        throw std::runtime_error("the test configuration could not be saved in " + Registry().string());
}

ServiceProcess::Options ServiceHome::Options(std::vector<std::string> args) const
{
    ServiceProcess::Options o;
    o.home = Home();
    o.registry = Registry();
    o.args = std::move(args);
    return o;
}

std::vector<std::string> ServiceHome::MessageFiles() const
{
    // Subfolders are not searched, and the order is the directory's own, so a test with several
    // files must not rely on it.
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(Home()))
        if (e.path().extension() == ".msg")
            names.push_back(e.path().filename().string());
    return names;
}

unsigned AdminChannelPort(const ServiceProcess& service, int timeoutMs)
{
    // One deadline covers all ports and rounds. The ports are listed anew in each round, as the
    // service may not listen yet, and the first round runs even with a time-out of 0.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    do {
        for (const unsigned port : service.ListeningPorts())
            if (GreetsAsTheAdminChannel(port, deadline))
                return port;
        std::this_thread::sleep_for(std::chrono::milliseconds(10)); // until the service listens
    } while (std::chrono::steady_clock::now() < deadline);
    return 0;
}

std::vector<std::string> DeliveredSubjects(const ScriptedSmtpServer& smtp)
{
    std::vector<std::string> subjects;
    for (const auto& t : smtp.Delivered()) {
        const auto at = t.data.find("Subject: ");
        // 9 is the length of "Subject: ", and the value ends at the carriage return: "Subject:
        // second\r\n" gives "second". A mail without the header adds an empty entry, so that
        // positions still match the transactions.
        subjects.push_back(at == std::string::npos ? ""
                                                   : t.data.substr(at + 9, t.data.find('\r', at) - at - 9));
    }
    return subjects;
}

} // namespace kavrin::test
