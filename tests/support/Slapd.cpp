/*
 * Runs a real slapd over files generated for one test. The constructor writes the configuration
 * and LDIF files, loads the entries offline with slapadd, then starts the server and probes its
 * port until it answers. Everything is found through the temporary folder, and the port chosen for
 * the current start attempt is what Uri() and the probe use.
 */
#include "tests/support/Slapd.h"

#include "tests/support/ChildProcess.h"
#include "tests/support/TcpClient.h"
#include "tests/support/TextFile.h"

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace kavrin::test {

namespace fs = std::filesystem;

namespace {

constexpr const char* kSlapd = "/usr/sbin/slapd";
constexpr const char* kSlapadd = "/usr/sbin/slapadd";

// The two Active Directory attributes the lookup relies on, under
// OpenLDAP's experimental arc, and a class that may carry the addresses.
constexpr const char* kSchema =
    "attributetype ( 1.3.6.1.4.1.4203.666.11.99.1 NAME 'proxyAddresses'\n"
    "  EQUALITY caseIgnoreMatch SUBSTR caseIgnoreSubstringsMatch\n"
    "  SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 )\n"
    "attributetype ( 1.3.6.1.4.1.4203.666.11.99.2 NAME 'defaultNamingContext'\n"
    "  EQUALITY distinguishedNameMatch SYNTAX 1.3.6.1.4.1.1466.115.121.1.12\n"
    "  SINGLE-VALUE )\n"
    "objectclass ( 1.3.6.1.4.1.4203.666.11.99.3 NAME 'kavrinRecipient'\n"
    "  SUP top AUXILIARY MAY proxyAddresses )\n";

// "dc=firma,dc=test" -> "firma"
std::string FirstComponentValue(const std::string& dn)
{
    // For "dc=firma,dc=test" the "=" is at 2 and the "," at 8, so 8 - 2 - 1 = 5 characters are
    // taken. A suffix of one component has no comma and yields everything behind the "=".
    const auto eq = dn.find('=');
    const auto comma = dn.find(',');
    return dn.substr(eq + 1, comma == std::string::npos ? std::string::npos : comma - eq - 1);
}

} // namespace

Slapd::Slapd(Options options) : m_options(std::move(options))
{
    WriteFiles();
    std::string output;
    const auto dir = m_folder.path();
    // The database is loaded before any server has it open; -q skips slapadd's consistency checks
    // for speed, which is acceptable only for an offline load of a fresh database.
    if (RunCommand({kSlapadd, "-q", "-f", (dir / "slapd.conf").string(), "-l", (dir / "data.ldif").string()},
                   &output)
        != 0)
        throw std::runtime_error("Slapd: slapadd failed: " + output);
    // Each attempt picks a new port, so losing one to another process costs a retry, not the test.
    // The loaded database is reused.
    for (int attempt = 0; attempt < 5; ++attempt)
        if (TryStart())
            return;
    const std::string log = LogText();
    Stop();
    throw std::runtime_error("Slapd: the server did not come up: " + log);
}

// Members go in reverse order of declaration: m_process before m_folder, so the server's files
// outlive its process object. Keep that order in the class.
Slapd::~Slapd() = default;

std::string Slapd::Uri() const
{
    return "ldap://127.0.0.1:" + std::to_string(m_port);
}

std::string Slapd::LogText() const
{
    return ReadTextFile(m_folder.path() / "slapd.out");
}

void Slapd::WriteFiles() const
{
    const auto dir = m_folder.path();
    // slapd does not create its database directory, so it must exist before slapadd runs.
    fs::create_directories(dir / "db");
    WriteTextFile(dir / "kavrin-test.schema", kSchema);
    // The empty DN names the root DSE. Without the announcement the entry carries no attribute, so
    // a client finds no defaultNamingContext.
    std::string rootDse = "dn:\n";
    if (m_options.announceNamingContext)
        rootDse += "defaultNamingContext: " + m_options.suffix + "\n";
    WriteTextFile(dir / "rootdse.ldif", rootDse);
    WriteTextFile(dir / "slapd.conf",
              "include /etc/ldap/schema/core.schema\n"
              "include /etc/ldap/schema/cosine.schema\n"
              "include /etc/ldap/schema/inetorgperson.schema\n"
              "include " + (dir / "kavrin-test.schema").string() + "\n"
              "modulepath /usr/lib/ldap\n"
              "moduleload back_mdb\n"
              "pidfile " + (dir / "slapd.pid").string() + "\n"
              "rootDSE " + (dir / "rootdse.ldif").string() + "\n"
              "database mdb\n"
              "suffix \"" + m_options.suffix + "\"\n"
              "rootdn \"cn=admin," + m_options.suffix + "\"\n"
              "rootpw secret\n"
              "directory " + (dir / "db").string() + "\n"
              "maxsize 10485760\n"
              "access to * by * read\n");
    // The suffix entry comes first because the people are added below it. Its dc must equal the
    // value in its own DN, hence FirstComponentValue.
    std::string data = "dn: " + m_options.suffix + "\nobjectClass: dcObject\nobjectClass: organization\no: Firma\n"
                       "dc: " + FirstComponentValue(m_options.suffix) + "\n";
    for (const auto& person : m_options.people) {
        // The leading line break makes the blank line that separates LDIF records. The name serves
        // as both cn and sn, which inetOrgPerson requires.
        data += "\ndn: cn=" + person.name + "," + m_options.suffix + "\nobjectClass: inetOrgPerson\n"
                "objectClass: kavrinRecipient\ncn: " + person.name + "\nsn: " + person.name + "\n";
        for (const auto& address : person.proxyAddresses)
            data += "proxyAddresses: " + address + "\n";
    }
    WriteTextFile(dir / "data.ldif", data);
}

bool Slapd::TryStart()
{
    // Set before the command line is built, since Uri() reads m_port.
    m_port = PickFreeLoopbackPort();
    const auto dir = m_folder.path();
    m_process = BackgroundProcess({kSlapd, "-d", "0", "-f", (dir / "slapd.conf").string(), "-h", Uri() + "/"},
                                 (dir / "slapd.out").string());
    // An exit means most likely that the port was taken meanwhile.
    if (m_process.WaitUntilReady([this] { return LoopbackPortAnswers(m_port); }, std::chrono::seconds(30)))
        return true;
    // A server that is still running but did not answer in time must release the database before
    // the next attempt opens it.
    m_process.Stop();
    return false;
}

void Slapd::Stop()
{
    m_process.Stop();
}

} // namespace kavrin::test
