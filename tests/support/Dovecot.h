// Dovecot: a private dovecot for one test (or one test suite), serving POP3
// and IMAP on 127.0.0.1, each plain and with TLS from the first byte.
//
// Everything it uses lives in its own temporary folder: the configuration,
// base_dir, the log, a self-signed certificate made with the openssl tool,
// a passwd-file per user, and one maildir per user. Ports are free
// ports of 127.0.0.1 picked at start. The server runs in its own process
// group, dies with the test process, and is stopped (the whole group) when
// the object is destroyed. Construction throws std::runtime_error, with the
// end of dovecot's log, when the server does not come up.
//
// Mailboxes are filled by writing maildir files directly (tmp/, then a
// rename into new/), so filling thousands of messages is cheap and does not
// go through any protocol.
#pragma once

#include "tests/support/ChildProcess.h"
#include "tests/support/TempFolder.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace kavrin::test {

class Dovecot {
public:
    struct Options {
        // Extra lines appended to the generated dovecot.conf.
        std::string extraConfig;
        // Also serve the users' logins to a mail server's SMTP AUTH (postfix's
        // dovecot SASL), on the socket SmtpAuthSocket().
        bool smtpAuth = false;
    };

    Dovecot();
    explicit Dovecot(const Options& options);
    ~Dovecot();
    Dovecot(const Dovecot&) = delete;
    Dovecot& operator=(const Dovecot&) = delete;

    static constexpr const char* kHost = "127.0.0.1";

    uint16_t Pop3Port() const { return m_pop3Port; }
    uint16_t Pop3sPort() const { return m_pop3sPort; }
    uint16_t ImapPort() const { return m_imapPort; }
    uint16_t ImapsPort() const { return m_imapsPort; }

    // The authentication socket for an SMTP server (Options::smtpAuth).
    std::filesystem::path SmtpAuthSocket() const;

    // The self-signed server certificate (PEM, CN=localhost, made out to
    // 127.0.0.1 and localhost) and its key.
    std::filesystem::path CertificateFile() const;
    std::filesystem::path KeyFile() const;

    // Adds a user (or replaces its password) and creates its empty INBOX.
    // The password may hold blanks; it must not hold ':' or line ends.
    void AddUser(const std::string& user, const std::string& password);

    // Puts one message into the user's INBOX as a new maildir file and
    // returns the file's name. The text is stored as given; dovecot serves
    // LF line ends as CR LF.
    std::string AddMessage(const std::string& user, std::string_view text);

    // Puts `count` messages of about `size` bytes each (a short header, then
    // body lines of printable text) into the user's INBOX.
    void AddMessages(const std::string& user, std::size_t count, std::size_t size);

    // Messages in the user's INBOX on disk (new/ and cur/); an expunged or
    // POP3-deleted message is gone from it.
    std::size_t MessageCount(const std::string& user) const;

    // The INBOX folder of a user.
    std::filesystem::path Maildir(const std::string& user) const;

    // dovecot's own log, for failure messages of tests.
    std::string LogText() const;

    const std::filesystem::path& Folder() const { return m_folder.path(); }

    // The process group of the running server (its master's pid).
    pid_t ProcessGroup() const { return m_process.Pid(); }

private:
    void WriteCertificate() const;
    void WriteConfiguration(const Options& options) const;
    bool TryStart(const Options& options);
    void ChownToMailUser(const std::filesystem::path& path) const;

    TempFolder m_folder;
    uint16_t m_pop3Port = 0, m_pop3sPort = 0, m_imapPort = 0, m_imapsPort = 0;
    uid_t m_mailUid = 65534;
    gid_t m_mailGid = 65534;
    BackgroundProcess m_process;
    unsigned long m_fileCounter = 0;
};

} // namespace kavrin::test
