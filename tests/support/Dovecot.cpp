/*
 * Sets up and runs a private dovecot in a temporary folder and fills its mailboxes on disk. The
 * constructor prepares folders and certificate once, then picks ports, writes the configuration
 * and starts the server, repeating these last steps when the start fails. Users and messages are
 * plain files laid out as the configuration describes, so the paths in WriteConfiguration(),
 * AddUser() and Maildir() must stay in step. A user has to be added before messages are, because
 * AddUser() creates the maildir that AddMessage() renames into.
 */
#include "tests/support/Dovecot.h"

#include "tests/support/TcpClient.h"
#include "tests/support/TextFile.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <pwd.h>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace kavrin::test {
namespace {

constexpr const char* kDovecotBinary = "/usr/sbin/dovecot";

// Connects to a loopback port and reads the server's first line; false when
// no whole line comes.
bool ReadGreeting(uint16_t port, std::string& greeting)
{
    const UniqueFd fd = ConnectTcp(port);
    if (!fd)
        return false;
    // The time-out holds for each recv(), so a server that accepts but stays silent costs two
    // seconds and then counts as not ready.
    timeval tv{2, 0};
    ::setsockopt(fd.Get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::string line;
    char c = 0;
    // Reads byte by byte to stop exactly at the line end; the limit of 1000 bytes ends the loop
    // when a peer never sends one.
    while (line.size() < 1000 && ::recv(fd.Get(), &c, 1, 0) == 1) {
        line += c;
        if (c == '\n')
            break;
    }
    greeting = line;
    return !line.empty() && line.back() == '\n';
}

// Returns an empty string on success, otherwise a message with the raw status of std::system(): on
// Linux a tool that exits with 1 is reported as 256.
std::string RunQuietly(const std::string& command)
{
    const int rc = std::system(command.c_str());
    if (rc != 0)
        return "command failed (" + std::to_string(rc) + "): " + command;
    return {};
}

} // namespace

Dovecot::Dovecot() : Dovecot(Options{}) {}

Dovecot::Dovecot(const Options& options)
{
    // dovecot's unprivileged login and mail processes must reach the folder.
    fs::permissions(m_folder.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec
                                        | fs::perms::others_read | fs::perms::others_exec);
    if (const passwd* pw = ::getpwnam("nobody")) {
        m_mailUid = pw->pw_uid;
        m_mailGid = pw->pw_gid;
    }
    fs::create_directories(m_folder.path() / "mail");
    fs::create_directories(m_folder.path() / "state");
    ChownToMailUser(m_folder.path() / "mail");
    fs::create_directories(m_folder.path() / "users");
    // The configuration refers to both PEM files, so they must exist before the first start.
    WriteCertificate();

    // Each attempt takes fresh ports, and therefore needs a fresh configuration. Stop() ends a
    // half-started server before the next one uses the same folder.
    for (int attempt = 0; attempt < 4; ++attempt) {
        const auto ports = PickFreeLoopbackPorts(4);
        m_pop3Port = ports[0];
        m_pop3sPort = ports[1];
        m_imapPort = ports[2];
        m_imapsPort = ports[3];
        WriteConfiguration(options);
        if (TryStart(options))
            return;
        m_process.Stop();
    }
    throw std::runtime_error("Dovecot did not start. Its log:\n" + LogText());
}

// Members go in reverse order of declaration: m_process is destroyed before m_folder, so the
// server is stopped before its files are removed.
Dovecot::~Dovecot() = default;

fs::path Dovecot::SmtpAuthSocket() const
{
    // Lies in base_dir, which dovecot sets up when it starts; TryStart() takes a missing socket as
    // a failed start.
    return m_folder.path() / "run" / "auth-smtp";
}

fs::path Dovecot::CertificateFile() const
{
    return m_folder.path() / "cert.pem";
}

fs::path Dovecot::KeyFile() const
{
    return m_folder.path() / "key.pem";
}

fs::path Dovecot::Maildir(const std::string& user) const
{
    return m_folder.path() / "mail" / user;
}

void Dovecot::WriteCertificate() const
{
    // -nodes leaves the key unencrypted, so dovecot can load it without a passphrase.
    const std::string cmd = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
                            " -keyout '" + KeyFile().string() + "' -out '" + CertificateFile().string()
                            + "' -days 30 -subj /CN=localhost -addext subjectAltName=IP:127.0.0.1,DNS:localhost >/dev/null 2>&1";
    if (const std::string failure = RunQuietly(cmd); !failure.empty())
        throw std::runtime_error("Dovecot: " + failure);
}

void Dovecot::WriteConfiguration(const Options& options) const
{
    const std::string root = m_folder.path().string();
    std::ostringstream conf;
    // A "<" before a path makes dovecot read the value from that file, and %u becomes the user
    // name, so "anna" gets mail/anna, the folder Maildir("anna") returns. The lowest valid uid and
    // gid are set to 1 so that the mail user is accepted even where the system gives "nobody" a
    // small id.
    conf << "base_dir = " << root << "/run\n"
         << "state_dir = " << root << "/state\n"
         << "log_path = " << root << "/dovecot.log\n"
         << "protocols = pop3 imap\n"
         << "listen = 127.0.0.1\n"
         << "ssl = yes\n"
         << "ssl_cert = <" << CertificateFile().string() << "\n"
         << "ssl_key = <" << KeyFile().string() << "\n"
         << "disable_plaintext_auth = no\n"
         << "auth_mechanisms = plain login\n"
         << "auth_failure_delay = 0\n"
         << "first_valid_uid = 1\n"
         << "first_valid_gid = 1\n"
         << "mail_fsync = never\n"
         << "mail_location = maildir:" << root << "/mail/%u\n"
         // One passwd-file per user: dovecot looks at a changed file at most
         // once a second, but a new user's file is read at first use.
         << "passdb {\n  driver = passwd-file\n  args = scheme=PLAIN username_format=%u " << root
         << "/users/%u\n}\n"
         << "userdb {\n  driver = passwd-file\n  args = username_format=%u " << root << "/users/%u\n}\n"
         << "service pop3-login {\n"
         << "  inet_listener pop3 {\n    port = " << m_pop3Port << "\n  }\n"
         << "  inet_listener pop3s {\n    port = " << m_pop3sPort << "\n    ssl = yes\n  }\n}\n"
         << "service imap-login {\n"
         << "  inet_listener imap {\n    port = " << m_imapPort << "\n  }\n"
         << "  inet_listener imaps {\n    port = " << m_imapsPort << "\n    ssl = yes\n  }\n}\n"
         // No growing delay after failed logins: tests refuse passwords on
         // purpose, all from the same address.
         << "service anvil {\n  chroot =\n  unix_listener anvil-auth-penalty {\n    mode = 0\n  }\n}\n";
    // Mode 0666 lets a mail server that runs under another user connect to the socket.
    if (options.smtpAuth)
        conf << "service auth {\n  unix_listener " << SmtpAuthSocket().string() << " {\n    mode = 0666\n  }\n}\n";
    // Comes last so that a test's own lines can override the settings above: dovecot lets a later
    // setting win.
    conf << options.extraConfig << "\n";
    WriteTextFile(m_folder.path() / "dovecot.conf", conf.str());
}

bool Dovecot::TryStart(const Options& options)
{
    // -F keeps dovecot in the foreground, so the process held in m_process is the master itself
    // and ProcessGroup() can return its pid.
    const std::string conf = (m_folder.path() / "dovecot.conf").string();
    // Its own process group, so that stopping reaches every dovecot
    // process; gone with the test process, whatever way that ends.
    m_process = BackgroundProcess({kDovecotBinary, "-F", "-c", conf}, (m_folder.path() / "dovecot.out").string());
    // An exit means most likely that a port was taken meanwhile.
    std::string pop3, imap;
    // The plain ports must send a whole greeting line. The TLS ports are only checked for an
    // answer, because there the client has to speak first.
    const bool up = m_process.WaitUntilReady(
        [&] {
            return ReadGreeting(m_pop3Port, pop3) && ReadGreeting(m_imapPort, imap) && LoopbackPortAnswers(m_pop3sPort)
                   && LoopbackPortAnswers(m_imapsPort);
        },
        std::chrono::seconds(30));
    // The greetings must be those of POP3 and IMAP. If another program took one of the ports and
    // answers differently, the start counts as failed and the constructor tries other ports.
    return up && pop3.rfind("+OK", 0) == 0 && imap.rfind("* OK", 0) == 0
           && (!options.smtpAuth || fs::exists(SmtpAuthSocket()));
}

void Dovecot::ChownToMailUser(const fs::path& path) const
{
    // EPERM is let pass: without root, the files keep the test user as their owner.
    if (::chown(path.c_str(), m_mailUid, m_mailGid) != 0 && errno != EPERM)
        throw std::runtime_error("Dovecot: chown failed for " + path.string());
}

void Dovecot::AddUser(const std::string& user, const std::string& password)
{
    // The name serves as a file name, a passwd-file field and the value of %u. A "/" would point
    // to another folder, and ":" or a line end would break the entry apart.
    if (user.empty() || user.find_first_of(":/\r\n%") != std::string::npos
        || password.find_first_of(":\r\n") != std::string::npos)
        throw std::invalid_argument("Dovecot: user or password not representable in a passwd-file");
    const fs::path file = m_folder.path() / "users" / user;
    if (fs::exists(file)) {
        // A changed file is noticed only in a later second.
        const auto changed = fs::last_write_time(file);
        // A password replaced 300 ms after the user was added waits about 800 ms here, in steps of
        // 50 ms.
        while (fs::file_time_type::clock::now() - changed < std::chrono::milliseconds(1100))
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // For "anna" with the password "secret" and the ids 65534 the line is
    // anna:{PLAIN}secret:65534:65534::FOLDER/home/anna::, where the empty fields are the unused
    // ones of the passwd layout.
    WriteTextFile(file, user + ":{PLAIN}" + password + ":" + std::to_string(m_mailUid) + ":" + std::to_string(m_mailGid)
                        + "::" + (m_folder.path() / "home" / user).string() + "::\n");

    const fs::path box = Maildir(user);
    // The empty name stands for the maildir itself, which thus changes owner too. For an existing
    // user the folders and their messages stay as they are.
    for (const char* sub : {"", "new", "cur", "tmp"}) {
        fs::create_directories(box / sub);
        ChownToMailUser(box / sub);
    }
}

std::string Dovecot::AddMessage(const std::string& user, std::string_view text)
{
    const fs::path box = Maildir(user);
    // The counter keeps names apart within one second, and the pid separates test processes: the
    // third message of process 4242 ends in ".M3P4242.kavrintest".
    const std::string name = std::to_string(::time(nullptr)) + ".M" + std::to_string(++m_fileCounter) + "P"
                             + std::to_string(::getpid()) + ".kavrintest";
    const fs::path tmp = box / "tmp" / name;
    WriteTextFile(tmp, text);
    // The owner changes before the rename, so dovecot never finds a message in new/ that is half
    // written or not yet its user's.
    ChownToMailUser(tmp);
    fs::rename(tmp, box / "new" / name);
    return name;
}

void Dovecot::AddMessages(const std::string& user, std::size_t count, std::size_t size)
{
    static constexpr std::string_view kLine =
        "The quick brown fox jumps over the lazy dog, again and again and again.\n";
    // Numbering starts at 1 in each call, so a second call for the same user repeats subjects and
    // Message-IDs.
    for (std::size_t i = 1; i <= count; ++i) {
        std::string text = "From: sender@example.org\nTo: " + user + "@example.com\nSubject: Message "
                           + std::to_string(i) + "\nMessage-ID: <" + std::to_string(i) + "." + user
                           + "@kavrin.test>\n\n";
        text.reserve(size + kLine.size());
        // The size includes the header, and whole lines of 72 bytes are added until it is reached.
        // With a header of 150 bytes and a size of 300 the text grows to 222, 294 and then 366
        // bytes; a size below the header's length leaves the body empty.
        while (text.size() < size)
            text += kLine;
        AddMessage(user, text);
    }
}

std::size_t Dovecot::MessageCount(const std::string& user) const
{
    std::size_t n = 0;
    for (const char* sub : {"new", "cur"}) {
        std::error_code ec;
        // With the error code, a folder that does not exist yields an empty range instead of an
        // exception, so an unknown user has 0 messages.
        for (const auto& entry : fs::directory_iterator(Maildir(user) / sub, ec))
            if (entry.is_regular_file())
                ++n;
    }
    return n;
}

std::string Dovecot::LogText() const
{
    // The process's own output comes first: it can hold start-up errors from before dovecot opened
    // its log file.
    return ReadTextFile(m_folder.path() / "dovecot.out") + ReadTextFile(m_folder.path() / "dovecot.log");
}

} // namespace kavrin::test
