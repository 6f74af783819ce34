// Postfix: a private postfix for one test, standing in for the Exchange
// server or for a provider's relay server that asks for SMTP AUTH (through
// a private dovecot's authentication): it listens for SMTP on a free port of 127.0.0.1, accepts mail for
// one virtual domain whose users it knows (others are refused as unknown
// with "550 5.1.1 ..."), and delivers each accepted message into the
// user's maildir in the temporary folder. Configuration, queue, data,
// maildirs and log live in that folder; postfix runs in the foreground in
// a process group of its own, dies with the test process and is stopped
// when the object goes. Construction throws std::runtime_error with the
// end of postfix's log when it does not come up. Needs root (postfix's
// master runs as root and drops to the postfix user).
#pragma once

#include "tests/support/ChildProcess.h"
#include "tests/support/TempFolder.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kavrin::test {

class Postfix {
public:
    struct Options {
        std::string domain = "firma.test";
        // Local parts of the known users.
        std::vector<std::string> users = {"postmaster"};
        // Largest message accepted, bytes (0: postfix's default).
        long messageSizeLimit = 0;
        // A dovecot authentication socket (Dovecot::SmtpAuthSocket): SMTP
        // AUTH is offered through it, and only a client that authenticated
        // may name recipients.
        std::string dovecotSaslSocket;
        // Recipients one transaction may name (0: postfix's default); past
        // it postfix answers "452 4.5.3 Error: too many recipients".
        int recipientLimit = 0;
        // Refuses every client; postfix says so at RCPT ("554 5.7.1 ...
        // Client host rejected: Access denied").
        bool refuseClients = false;
    };

    explicit Postfix(Options options);
    ~Postfix();
    Postfix(const Postfix&) = delete;
    Postfix& operator=(const Postfix&) = delete;

    [[nodiscard]] uint16_t Port() const { return m_port; }
    // The delivered messages of a user, oldest first (file contents).
    [[nodiscard]] std::vector<std::string> Mailbox(const std::string& user) const;
    // Waits until the user's maildir holds `count` messages; false on timeout.
    bool WaitForMail(const std::string& user, std::size_t count, int timeoutMs = 20000) const;
    [[nodiscard]] std::string LogText() const;

private:
    void WriteConfiguration() const;
    bool TryStart();

    Options m_options;
    TempFolder m_folder;
    uint16_t m_port = 0;
    BackgroundProcess m_process;
};

} // namespace kavrin::test
