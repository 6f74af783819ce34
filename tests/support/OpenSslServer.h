// OpenSslServer: a TLS peer for tests, `openssl s_server` on 127.0.0.1 with
// a self-signed certificate for 127.0.0.1 made in a temporary folder (or a
// certificate and key the test gives). TrustFolder() holds that certificate
// alone: a client that trusts the folder accepts the server. What the test writes
// with Send() goes to the connected client; everything the client sends is
// collected (Received, WaitForReceived). One client at a time, as s_server
// serves them; further arguments (e.g. a cipher list nobody shares) go on
// its command line. The server dies with the test process and is stopped
// when the object goes away; Stop() ends it (and its connection) earlier,
// also while another thread is in Send(), which then fails.
// Note: with TLS 1.3, s_server may send what it was given before it read
// the client's last handshake message, and then wait for a record of the
// client before it looks at its input again. A test that has the server
// send after the handshake lets the client send something first.
#pragma once

#include "tests/support/TempFolder.h"

#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <sys/types.h>

namespace kavrin::test {

class OpenSslServer {
public:
    struct Options {
        std::vector<std::string> extraArguments;
        // Subject of the self-signed certificate.
        std::string subject = "/CN=localhost/O=Kavrin Test";
        // Key for the certificate, as `openssl req -newkey` takes it.
        std::string key = "rsa:2048";
        // More arguments for `openssl req` (e.g. "-config" with own OIDs).
        std::vector<std::string> reqArguments;
        // A certificate (PEM) and its key to serve instead of a new one.
        std::string certificateFile;
        std::string keyFile;
    };

    OpenSslServer();
    explicit OpenSslServer(const Options& options);
    ~OpenSslServer();
    OpenSslServer(const OpenSslServer&) = delete;
    OpenSslServer& operator=(const OpenSslServer&) = delete;

    static constexpr const char* kHost = "127.0.0.1";
    unsigned Port() const { return m_port; }
    std::string CertificateFile() const { return m_folder / "cert.pem"; }
    // A folder holding only the server's certificate.
    std::string TrustFolder() const { return m_folder / "trust"; }

    // Bytes for the client (sent once it is connected).
    void Send(std::string_view bytes);
    // Everything the client sent so far.
    std::string Received() const;
    // Waits until Received() holds `text`; false on time-out.
    bool WaitForReceived(std::string_view text, int timeoutMs = 10000) const;
    // Waits until Received() holds at least `size` bytes.
    bool WaitForReceivedSize(std::size_t size, int timeoutMs = 10000) const;
    // Waits until s_server has taken everything Send() gave it and passed
    // it on to the connection; false on time-out.
    bool WaitUntilSent(int timeoutMs = 10000) const;
    // Waits until the server has ended by itself (with "-naccept 1": once
    // its one connection closed), so that Received() is complete.
    bool WaitForEnd(int timeoutMs = 10000) const;
    // Ends the server; its connection closes without a TLS close alert.
    void Stop();

    // An `openssl` command in `folder` (throws with its output on failure).
    static void RunOpenSsl(const std::vector<std::string>& arguments, const std::string& folder);

private:
    void ReadOutput();
    void ClosePipes();

    TempFolder m_folder;
    unsigned m_port = 0;
    pid_t m_pid = -1;
    int m_input = -1;   
    int m_output = -1; // the server's stdout
    std::thread m_reader;
    mutable std::mutex m_lock;
    mutable std::condition_variable m_arrived;
    std::string m_received;
    bool m_ended = false; // the server's output reached its end
};

} // namespace kavrin::test
