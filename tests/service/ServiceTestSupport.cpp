#include "tests/service/ServiceTestSupport.h"

#include "core/FormatResourceMessage.h"
#include "platform/registry/Registry.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ConfigFixtures.h"
#include "tests/support/ResourceText.h"

#include <cstdio>

namespace kavrin::test {

std::string FirmMail(const std::string& tag)
{
    return "From: sender@example.org\nTo: kollege@firma.test\nSubject: " + tag + "\nMessage-ID: <" + tag +
           "@example.org>\n\nDer Text von " + tag + ".\n";
}

std::string LargeFirmMail(const std::string& tag, std::size_t bytes)
{
    std::string mail = FirmMail(tag);
    char line[96];
    for (unsigned n = 1; mail.size() < bytes; ++n) {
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
    SetRegistryPath(Registry().string());
    config.SaveToRegistry();
    SetRegistryPath({});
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
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(Home()))
        if (e.path().extension() == ".msg")
            names.push_back(e.path().filename().string());
    return names;
}

std::vector<std::string> DeliveredSubjects(const ScriptedSmtpServer& smtp)
{
    std::vector<std::string> subjects;
    for (const auto& t : smtp.Delivered()) {
        const auto at = t.data.find("Subject: ");
        subjects.push_back(at == std::string::npos ? ""
                                                   : t.data.substr(at + 9, t.data.find('\r', at) - at - 9));
    }
    return subjects;
}

} // namespace kavrin::test
