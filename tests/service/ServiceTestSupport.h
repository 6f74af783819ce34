// What the end-to-end tests of the service share: a program folder and a
// registry file in a temp folder, the registry prepared through the
// configuration store, Exchange played by a scripted SMTP server, and the
// string-table texts the log is checked for.
#pragma once

#include "core/config/Kavrin_Configuration.h"
#include "res/TextIds.h"
#include "tests/support/Dovecot.h"
#include "tests/support/ScriptedSmtpServer.h"
#include "tests/support/ServiceProcess.h"
#include "tests/support/ResourceText.h"
#include "tests/support/TempFolder.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace kavrin::test {

// How long a test waits for the service to start and for a mail cycle to
// end: waits end as soon as the event is there, so these only bound a
// service that hangs.
inline constexpr int kStartMs = 10000;
inline constexpr int kCycleMs = 30000;
// The log line of every start.
inline const std::string kStarting = "Starte Kavrin";


// A mail for the firm's domain, its Subject and Message-ID made from tag.
std::string FirmMail(const std::string& tag);
// The same of at least `bytes` bytes: numbered body lines, the last one
// "end of " + tag, so that a whole copy is told from a cut one.
std::string LargeFirmMail(const std::string& tag, std::size_t bytes);

class ServiceHome {
public:
    ServiceHome();
    ~ServiceHome();

    std::filesystem::path Home() const { return m_root.path() / "home"; }
    std::filesystem::path Registry() const { return m_root.path() / "registry.db"; }
    std::filesystem::path Root() const { return m_root.path(); }

    // A configuration that sends Exchange's mail to smtpPort, probes a
    // loopback port where nothing listens, and starts no cycle by itself.
    Kavrin_Configuration BaseConfiguration(unsigned smtpPort) const;
    // Writes the configuration through the registry store.
    void Store(const Kavrin_Configuration& config) const;
    ServiceProcess::Options Options(std::vector<std::string> args = {"debug"}) const;

    // Message files in the program folder.
    [[nodiscard]] std::vector<std::string> MessageFiles() const;

private:
    TempFolder m_root;
};

// A POP3 mailbox of user (password "secret") on the test's dovecot, which
// deletes what it fetched.
std::shared_ptr<POP3_IMAP_Properties> DovecotMailbox(const Dovecot& dovecot, const std::string& user);

// A POP3 mailbox of "user" (password "secret", 10 s time-out) on a server
// of the test's own at 127.0.0.1:port.
std::shared_ptr<POP3_IMAP_Properties> LoopbackMailbox(unsigned port);

// The port of the running service's administrator channel, once a
// connection there gets the channel's greeting; 0 when none did within
// `timeoutMs`. The service binds a port of its own choosing
// (KAVRIN_VIEWER_PORT=0, ServiceProcess's default): a port picked by the
// test and handed over could be taken before the service binds it by any
// program's outgoing connection, whose own port comes from the same range.
unsigned AdminChannelPort(const ServiceProcess& service, int timeoutMs = 30000);

// The Subject of each delivered transaction, in delivery order.
std::vector<std::string> DeliveredSubjects(const ScriptedSmtpServer& smtp);

} // namespace kavrin::test
