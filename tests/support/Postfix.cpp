/*
 * Runs a postfix of its own in a temporary folder and reads back what it delivered. The
 * constructor lays out the folders and their owners, then makes up to four attempts: pick a port,
 * write the configuration for it, start the master. Accepted mail ends as files in the user's
 * maildir, which Mailbox reads straight from disk; WaitForMail polls Mailbox, because delivery
 * happens in postfix's own processes and at their own pace. LogText also feeds the exception of a
 * failed construction.
 */
#include "tests/support/Postfix.h"

#include "tests/support/ChildProcess.h"
#include "tests/support/TcpClient.h"
#include "tests/support/TextFile.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <grp.h>
#include <pwd.h>
#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace kavrin::test {

namespace fs = std::filesystem;

namespace {

constexpr const char* kPostfix = "/usr/sbin/postfix";
constexpr const char* kMaster = "/usr/lib/postfix/sbin/master";

// Gives `path` to the user and to that user's primary group. An unknown user and a refused chown
// end in the same exception, so construction stops here and not later with a postfix that cannot
// write.
void Chown(const fs::path& path, const char* user)
{
    const passwd* pw = ::getpwnam(user);
    if (!pw || ::chown(path.c_str(), pw->pw_uid, pw->pw_gid) != 0)
        throw std::runtime_error(std::string("Postfix: cannot give ") + path.string() + " to " + user);
}

// The daemons a delivery into virtual maildirs needs; none chrooted.
constexpr const char* kServices =
    "pickup    unix  n       -       n       60      1       pickup\n"
    "cleanup   unix  n       -       n       -       0       cleanup\n"
    "qmgr      unix  n       -       n       300     1       qmgr\n"
    "rewrite   unix  -       -       n       -       -       trivial-rewrite\n"
    "bounce    unix  -       -       n       -       0       bounce\n"
    "defer     unix  -       -       n       -       0       bounce\n"
    "trace     unix  -       -       n       -       0       bounce\n"
    "verify    unix  -       -       n       -       1       verify\n"
    "flush     unix  n       -       n       1000?   0       flush\n"
    "proxymap  unix  -       -       n       -       -       proxymap\n"
    "smtp      unix  -       -       n       -       -       smtp\n"
    "showq     unix  n       -       n       -       -       showq\n"
    "error     unix  -       -       n       -       -       error\n"
    "retry     unix  -       -       n       -       -       error\n"
    "discard   unix  -       -       n       -       -       discard\n"
    "virtual   unix  -       n       n       -       -       virtual\n"
    "anvil     unix  -       -       n       -       1       anvil\n"
    "scache    unix  -       -       n       -       1       scache\n"
    "postlog   unix-dgram n  -       n       -       1       postlogd\n";

} // namespace

// Returns as soon as one attempt has a server that answers. Only a false from TryStart leads to
// the next attempt; an exception out of it ends construction at once.
Postfix::Postfix(Options options) : m_options(std::move(options))
{
    const auto dir = m_folder.path();
    // postfix's unprivileged daemons must reach the folder.
    fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec
                             | fs::perms::others_read | fs::perms::others_exec);
    fs::create_directories(dir / "etc");
    fs::create_directories(dir / "queue");
    fs::create_directories(dir / "data");
    fs::create_directories(dir / "mail");
    // The owners follow who writes: data_directory must belong to mail_owner, and the virtual
    // delivery agent writes the maildirs with the ids of nobody that main.cf names.
    Chown(dir / "data", "postfix");
    Chown(dir / "mail", "nobody");
    // A picked port can be taken by another process before postfix binds it. Each attempt
    // therefore picks again and rewrites the configuration, as master.cf carries the port.
    for (int attempt = 0; attempt < 4; ++attempt) {
        m_port = PickFreeLoopbackPort();
        WriteConfiguration();
        if (TryStart())
            return;
    }
    // Only the end of the log goes into the exception: 5000 characters are cut from position 2000,
    // while 3000 or fewer are kept whole.
    const std::string log = LogText();
    throw std::runtime_error("Postfix: the server did not come up: " + log.substr(log.size() > 3000 ? log.size() - 3000 : 0));
}

// Members are destroyed in reverse order of declaration, m_process before m_folder, so the process
// object goes while the folder it works in is still there.
Postfix::~Postfix() = default;

// Needs m_port to be set. An option left at its default adds no line to main.cf, and postfix's
// built-in value then holds.
void Postfix::WriteConfiguration() const
{
    const auto dir = m_folder.path();
    const passwd* nobody = ::getpwnam("nobody");
    const std::string uid = std::to_string(nobody ? nobody->pw_uid : 65534);
    const std::string gid = std::to_string(nobody ? nobody->pw_gid : 65534);
    // mydestination is empty so that the domain counts as a virtual one and not as local mail. A
    // texthash table is read as plain text, so vmailbox needs no postmap run.
    std::string main =
        "compatibility_level = 3.6\n"
        "queue_directory = " + (dir / "queue").string() + "\n"
        "data_directory = " + (dir / "data").string() + "\n"
        "mail_owner = postfix\n"
        "setgid_group = postdrop\n"
        "myhostname = exchange." + m_options.domain + "\n"
        "mydomain = " + m_options.domain + "\n"
        "myorigin = " + m_options.domain + "\n"
        "mydestination =\n"
        "inet_interfaces = 127.0.0.1\n"
        "inet_protocols = ipv4\n"
        "mynetworks = 127.0.0.0/8\n"
        "smtpd_peername_lookup = no\n"
        "smtp_dns_support_level = disabled\n"
        "alias_maps =\n"
        "alias_database =\n"
        "local_recipient_maps =\n"
        "relayhost =\n"
        "virtual_mailbox_domains = " + m_options.domain + "\n"
        "virtual_mailbox_base = " + (dir / "mail").string() + "\n"
        "virtual_mailbox_maps = texthash:" + (dir / "etc" / "vmailbox").string() + "\n"
        "virtual_uid_maps = static:" + uid + "\n"
        "virtual_gid_maps = static:" + gid + "\n"
        "virtual_minimum_uid = 1\n"
        "maillog_file = " + (dir / "postfix.log").string() + "\n"
        "maillog_file_prefixes = " + dir.string() + "\n"
        "syslog_name = kavrin-test-postfix\n"
        "biff = no\n"
        "smtpd_banner = $myhostname ESMTP\n";
    if (!m_options.dovecotSaslSocket.empty())
        main += "smtpd_sasl_auth_enable = yes\n"
                "smtpd_sasl_type = dovecot\n"
                "smtpd_sasl_path = " + m_options.dovecotSaslSocket + "\n"
                "smtpd_recipient_restrictions = permit_sasl_authenticated, reject\n";
    if (m_options.messageSizeLimit > 0)
        main += "message_size_limit = " + std::to_string(m_options.messageSizeLimit) + "\n";
    if (m_options.recipientLimit > 0)
        main += "smtpd_recipient_limit = " + std::to_string(m_options.recipientLimit) + "\n";
    if (m_options.refuseClients)
        main += "smtpd_client_restrictions = reject\n";
    WriteTextFile(dir / "etc" / "main.cf", main);
    WriteTextFile(dir / "etc" / "master.cf",
              "127.0.0.1:" + std::to_string(m_port) + " inet n - n - - smtpd\n" + kServices);
    std::string users;
    for (const auto& user : m_options.users)
        users += user + "@" + m_options.domain + " " + user + "/\n";
    WriteTextFile(dir / "etc" / "vmailbox", users);
}

// False means that the port did not answer in time, which another port may cure. A configuration
// that "postfix check" rejects throws instead, since a new port would not mend it.
bool Postfix::TryStart()
{
    const auto dir = m_folder.path();
    const std::string etc = (dir / "etc").string();
    // "postfix check" makes the queue's folders; the master then runs in
    // the foreground in our process group ("postfix start" would detach it
    // into a session of its own, out of the test's reach).
    std::string output;
    if (RunCommand({kPostfix, "-c", etc, "check"}, &output) != 0)
        throw std::runtime_error("Postfix: postfix check failed: " + output);
    m_process = BackgroundProcess({kMaster, "-d", "-c", etc}, (dir / "postfix.out").string());
    if (m_process.WaitUntilReady([this] { return LoopbackPortAnswers(m_port); }, std::chrono::seconds(30)))
        return true;
    // This attempt's master has to be gone before the next one starts: both would work on the same
    // queue and data folders.
    m_process.Stop();
    return false;
}

std::vector<std::string> Postfix::Mailbox(const std::string& user) const
{
    std::vector<fs::path> files;
    // A maildir's third folder, tmp, is left out because it holds messages still being written.
    for (const char* sub : {"new", "cur"}) {
        // A user without mail has no maildir yet. With the error code the iterator is then empty
        // instead of throwing, and the result is an empty list.
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(m_folder.path() / "mail" / user / sub, ec))
            if (entry.is_regular_file())
                files.push_back(entry.path());
    }
    // Maildir names begin with the delivery time in seconds, then a
    // sequence: ordering by name is ordering by arrival closely enough for
    // a test that waits for each delivery.
    std::sort(files.begin(), files.end(),
              [](const fs::path& a, const fs::path& b) { return a.filename() < b.filename(); });
    std::vector<std::string> messages;
    for (const auto& f : files)
        messages.push_back(ReadTextFile(f));
    return messages;
}

// Counts the whole maildir, not what arrived since the call: to wait for a second message, pass 2.
// More messages than `count` also satisfy it. With a timeout of 0 it returns false without
// looking.
bool Postfix::WaitForMail(const std::string& user, std::size_t count, int timeoutMs) const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (Mailbox(user).size() >= count)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

std::string Postfix::LogText() const
{
    return ReadTextFile(m_folder.path() / "postfix.out") + ReadTextFile(m_folder.path() / "postfix.log");
}

} // namespace kavrin::test
