// The TLS line socket against real peers on loopback: openssl s_server for
// TLS, a scripted plain server for what must never happen in plain text.
#include "core/FormatResourceMessage.h"
#include "core/ccException.h"
#include "net/ccSSLSocket.h"
#include "net/tls/OpenSslLibraries.h"
#include "platform/pump/Clock.h"
#include "tests/net/NetTestSupport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/OpenSslServer.h"
#include "tests/support/PrivateNetwork.h"
#include "tests/support/RecordingLog.h"
#include "tests/support/ScriptedLineServer.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/TextFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

using kavrin::test::OpenSslServer;
using kavrin::test::RecordingLog;
using kavrin::test::ScriptedLineServer;
using kavrin::test::TestCertificates;

namespace {

// Only a ccException is turned into text; any other exception type passes through and fails the
// test. The marker returned when nothing was thrown lets callers compare one string for both
// outcomes.
std::string ReasonOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const ccException& e) {
        return e.GetReason();
    }
    return "(no exception)";
}

// The log is declared before the socket because the socket keeps a pointer to it: members are
// destroyed in reverse order, so the log outlives its user.
struct Client {
    RecordingLog log;
    ccSSLSocket socket;

    explicit Client(int timeoutSeconds = 20, const std::string& trustFolder = "")
    {
        // Log, time limit and trust folder are set before Create() runs. Create() is expected to
        // succeed even when the TLS libraries are unusable; that failure shows in TlsStartResult()
        // instead.
        socket.m_pLog = &log;
        socket.m_nTimeout = timeoutSeconds;
        socket.SetTrustFolder(trustFolder);
        EXPECT_TRUE(socket.Create());
    }
    // A client that trusts the server's certificate.
    explicit Client(const OpenSslServer& server, int timeoutSeconds = 20) : Client(timeoutSeconds, server.TrustFolder()) {}
};

// Loads through the system loader but hides one library or entry point, or
// makes the library's initialisation fail.
class CrippledLoader final : public kavrin::tls::LibraryLoader {
public:
    std::string missingLibrary;
    std::string missingSymbol;
    bool failInit = false;

    // The file name must match exactly. A null result stands for a library that is not installed,
    // and every other name goes to the system loader.
    void* Open(const char* fileName) override
    {
        if (missingLibrary == fileName)
            return nullptr;
        return kavrin::tls::SystemLibraryLoader().Open(fileName);
    }
    // A hidden name is tested first, then the swapped initialisation, and what is left is resolved
    // normally. So one loader can break a single entry point while the rest of OpenSSL stays real.
    void* Symbol(void* library, const char* name) override
    {
        if (missingSymbol == name)
            return nullptr;
        // The name is wrapped in a std::string because comparing two char pointers with == would
        // compare addresses, not text.
        if (failInit && std::string(name) == "OPENSSL_init_ssl")
            return reinterpret_cast<void*>(&FailingInit);
        return kavrin::tls::SystemLibraryLoader().Symbol(library, name);
    }
    void Close(void* library) override { kavrin::tls::SystemLibraryLoader().Close(library); }

private:
    // It is called through the pointer handed out by Symbol(), so its signature has to match
    // OPENSSL_init_ssl. OpenSSL reports failure there as 0 and success as 1.
    static int FailingInit(uint64_t, const OPENSSL_INIT_SETTINGS*) { return 0; }
};

// Installs a loader for the length of a scope. Only its address is passed on, so the loader must
// be declared before this object and outlive it.
class ScopedLoader {
public:
    explicit ScopedLoader(kavrin::tls::LibraryLoader& loader) { kavrin::tls::OpenSslLibraries::SetLoader(&loader); }
    // Passes null rather than the loader that was set before, so these scopes must not be nested:
    // the end of an inner one would also undo the outer one.
    ~ScopedLoader() { kavrin::tls::OpenSslLibraries::SetLoader(nullptr); }
};

} // namespace

TEST(SslSocket, HandshakeAndLineExchangeWithTrustedServer)
{
    OpenSslServer server;
    // Handed to the server before the client exists, so the greeting goes out without the test
    // having to time it.
    server.Send("\r\n+OK ready\r\n");
    Client client(server);
    EXPECT_EQ(client.socket.TlsStartResult(), 0);
    client.socket.OpenConnection(OpenSslServer::kHost, server.Port());
    // The blank line in front of the greeting is passed over.
    EXPECT_EQ(client.socket.ReceiveResponse(), "+OK ready\r\n");
    // The result counts the bytes that go out: nine characters plus CR and LF make 11.
    EXPECT_EQ(client.socket.TransmitLine("USER anna\r\n"), 11);
    // A bare LF is sent as CRLF, hence 2 for a single character passed in. The server check below
    // sees the extra "\r\n".
    EXPECT_EQ(client.socket.TransmitLine("\n"), 2);
    ASSERT_TRUE(kavrin::test::PumpUntilReceived(server, "USER anna\r\n\r\n"));

    // Three kinds of ending in one block: CRLF, a lone CR and none at all. Each received line
    // keeps the ending it came with.
    server.Send("+OK fine\r\nsecond\rline\r\npartial");
    EXPECT_EQ(client.socket.ReceiveResponse(), "+OK fine\r\n");
    EXPECT_EQ(client.socket.ReceiveLine(), "second\r");
    EXPECT_EQ(client.socket.ReceiveLine(), "line\r\n");
    // Text without a line end is not handed out as a line; it stays readable here until more
    // arrives.
    EXPECT_EQ(client.socket.GetPendingText(), "partial");
    client.socket.Close();
    // front() on an empty vector would be undefined, but gtest evaluates the streamed message only
    // when the check fails, and then there is at least one line.
    EXPECT_TRUE(client.log.lines.empty()) << client.log.lines.front();
}

TEST(SslSocket, ServerMustProveItsNameWithATrustedValidCertificate)
{
    const TestCertificates certificates;
    // The authority's certificate, and a file that holds none (said in the log).
    kavrin::test::TempFolder authority;
    std::filesystem::copy_file(certificates.AuthorityFile(), authority / "ca.pem");
    // Lies beside the real authority, so a usable certificate must still be found while the
    // useless file is named in the rejection text.
    std::ofstream(authority / "notes.pem") << "not a certificate\n";
    const std::string noCertificateNote = ". Ohne Zertifikat im Vertrauensordner: notes.pem";
    // Names its server only in the subject's common name, no subjectAltName.
    const TestCertificates::Pair commonNameOnly = certificates.Issue("localhost", "", 30);

    // ServedAlone: the served certificate alone, without its authority.
    enum class Trust { Nothing, Authority, ServerItself, ServedAlone };
    // One served certificate, what the client trusts, and the expected verdict. The loop builds a
    // fresh server and client from each row.
    struct Case {
        const char* name;
        const TestCertificates::Pair* served; // null: the server's own self-signed one
        Trust trust;
        std::string peerName;                 // "": the address connected to
        std::string rejection;                // "": accepted
        // Expected at the end of the rejection text; accepted cases leave the loop body before it
        // is read.
        std::string subject;
    };
    // Trust and identity are checked separately. A served certificate lying alone in the trust
    // folder is accepted without its authority, yet a wrong name or a passed expiry date still
    // rejects it. A name held only in the common name never counts, whichever way the certificate
    // is trusted.
    const Case cases[] = {
        {"self-signed", nullptr, Trust::Nothing, "", "unbekannter Aussteller", "/CN=localhost/O=Kavrin Test"},
        {"self-signed, in the trust folder", nullptr, Trust::ServerItself, "", "", ""},
        {"authority unknown", &certificates.Loopback(), Trust::Nothing, "", "unbekannter Aussteller",
         "/CN=loopback/O=Kavrin Test"},
        {"authority trusted", &certificates.Loopback(), Trust::Authority, "", "", ""},
        {"authority trusted, host name", &certificates.Loopback(), Trust::Authority, "localhost", "", ""},
        {"made out to another host name", &certificates.Loopback(), Trust::Authority, "mail.other.example",
         "falscher Name", "/CN=loopback/O=Kavrin Test"},
        {"made out to another name than the address", &certificates.OtherName(), Trust::Authority, "",
         "falscher Name", "/CN=other/O=Kavrin Test"},
        {"expired", &certificates.Expired(), Trust::Authority, "", "abgelaufen", "/CN=expired/O=Kavrin Test"},
        {"host name in the common name alone", &commonNameOnly, Trust::Authority, "localhost", "falscher Name",
         "/CN=localhost/O=Kavrin Test"},
        {"alone in the trust folder, host name in the common name alone", &commonNameOnly, Trust::ServedAlone,
         "localhost", "falscher Name", "/CN=localhost/O=Kavrin Test"},
        {"a private authority's, alone in the trust folder", &certificates.Loopback(), Trust::ServedAlone, "", "",
         ""},
        {"a private authority's, alone in the trust folder, host name", &certificates.Loopback(),
         Trust::ServedAlone, "localhost", "", ""},
        {"alone in the trust folder, made out to another name", &certificates.OtherName(), Trust::ServedAlone, "",
         "falscher Name", "/CN=other/O=Kavrin Test"},
        {"alone in the trust folder, expired", &certificates.Expired(), Trust::ServedAlone, "", "abgelaufen",
         "/CN=expired/O=Kavrin Test"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenSslServer::Options options;
        // Makes s_server end by itself after one connection. The wait for its end in the rejected
        // cases depends on this.
        options.extraArguments = {"-naccept", "1"};
        // With a null pair the options keep their defaults and the server presents its own
        // self-signed certificate.
        if (c.served) {
            options.certificateFile = c.served->certificate;
            options.keyFile = c.served->key;
        }
        OpenSslServer server(options);
        // Declared outside the condition so that the folder exists until the client of this round
        // is gone. It is filled only for ServedAlone.
        kavrin::test::TempFolder served;
        if (c.trust == Trust::ServedAlone)
            std::filesystem::copy_file(c.served->certificate, served / "provider.pem");
        // Worked out after the server was started, because ServerItself needs the folder which
        // that server object provides.
        const std::string trust = c.trust == Trust::Authority      ? authority.path().string()
                                  : c.trust == Trust::ServerItself ? server.TrustFolder()
                                  : c.trust == Trust::ServedAlone  ? served.path().string()
                                                                   : std::string();
        // The peer name set next changes only which name the certificate must carry; the
        // connection still goes to the loopback address.
        Client client(20, trust);
        if (!c.peerName.empty())
            client.socket.SetPeerName(c.peerName);
        client.socket.OpenConnection(OpenSslServer::kHost, server.Port());
        // Taken at once, but only sent once the server proved who it is.
        EXPECT_EQ(client.socket.TransmitLine("USER anna\r\n"), 11);
        // For an accepted certificate the waiting line must arrive and nothing may be logged, not
        // even the note about notes.pem.
        if (c.rejection.empty()) {
            EXPECT_TRUE(kavrin::test::PumpUntilReceived(server, "USER anna\r\n"));
            EXPECT_FALSE(client.socket.CertificateRejected());
            EXPECT_TRUE(client.log.lines.empty()) << client.log.lines.front();
            continue;
        }
        // This read drives the handshake up to the verdict, so the rejection surfaces here and not
        // in the TransmitLine above.
        const std::string reason = ReasonOf([&] { client.socket.ReceiveResponse(); });
        // Names the peer name if one was set, otherwise the address. With "mail.other.example" the
        // text runs "... von mail.other.example wird abgelehnt: falscher Name (". What stands
        // between the parentheses is not compared.
        const std::string start = "SSL/TLS: Das Zertifikat von "
                                  + (c.peerName.empty() ? std::string(OpenSslServer::kHost) : c.peerName)
                                  + " wird abgelehnt: " + c.rejection + " (";
        // Only the authority folder holds notes.pem, so only those cases end with the note.
        const std::string end = "). Zertifikat: " + c.subject + (c.trust == Trust::Authority ? noCertificateNote : "");
        // rfind with position 0 can match only at the very beginning, which makes this a prefix
        // test.
        EXPECT_EQ(reason.rfind(start, 0), 0u) << reason;
        // A suffix test. The size comparison comes first because the unsigned subtraction would
        // wrap if the reason were shorter than the expected end.
        EXPECT_TRUE(reason.size() > end.size() && reason.compare(reason.size() - end.size(), end.size(), end) == 0)
            << reason;
        EXPECT_TRUE(client.socket.CertificateRejected());
        ASSERT_EQ(client.log.lines.size(), 1u);
        EXPECT_EQ(client.log.lines[0], reason);
        // The session stays failed: a later send throws the first reason again instead of taking
        // the line.
        EXPECT_EQ(ReasonOf([&] { (void)client.socket.TransmitLine("PASS secret\r\n"); }), reason);
        client.socket.Close();
        // The server served its one connection and ended: nothing came over it.
        ASSERT_TRUE(server.WaitForEnd());
        EXPECT_EQ(server.Received(), "");
    }
}

TEST(SslSocket, LinesSentBeforeTheHandshakeEndedGoOutAfterIt)
{
    // The layer takes no data until the session is up; the lines must wait
    // for it, in order, instead of being dropped.
    OpenSslServer server;
    Client client(server);
    client.socket.OpenConnection(OpenSslServer::kHost, server.Port());
    EXPECT_EQ(client.socket.TransmitLine("CAPA\r\n"), 6);
    EXPECT_EQ(client.socket.TransmitLine("USER anna\r\n"), 11);
    // Both lines were reported as taken at full length, yet they are still counted here as
    // waiting.
    EXPECT_GT(client.socket.PendingOutput(), 0u);
    ASSERT_TRUE(kavrin::test::PumpUntilReceived(server, "CAPA\r\nUSER anna\r\n"));
    // The exact comparison also rules out repeated or additional bytes, which waiting for the text
    // to arrive need not do.
    EXPECT_EQ(server.Received(), "CAPA\r\nUSER anna\r\n");
    EXPECT_EQ(client.socket.PendingOutput(), 0u);
    EXPECT_TRUE(client.socket.IsReadyToSend());
    server.Send("+OK\r\n");
    EXPECT_EQ(client.socket.ReceiveResponse(), "+OK\r\n");
    EXPECT_TRUE(client.log.lines.empty()) << client.log.lines.front();
}

TEST(SslSocket, RefusedConnectionFailsAtOnceAndSaysWhy)
{
    unsigned port;
    {
        // Lives just long enough to obtain a port number. Once the block ends nothing listens
        // there, so connecting is refused.
        ScriptedLineServer closed(ScriptedLineServer::Script{});
        port = closed.Port();
    }
    // A limit of 300 seconds against a check for under 3 makes sure that the refusal ends the
    // wait, not the timeout.
    Client client(300);
    const auto started = kavrin::NowMs();
    // Either call may throw; the test does not depend on which one notices the refusal.
    const std::string reason = ReasonOf([&] {
        client.socket.OpenConnection("127.0.0.1", port);
        client.socket.ReceiveResponse();
    });
    EXPECT_EQ(reason, FormatResourceMessage(TextId::HostUnreachable));
    EXPECT_LT(kavrin::NowMs() - started, 3000);
    // The exception carries the general text, while address and port are kept separately in this
    // detail.
    EXPECT_EQ(client.socket.ConnectFailure(),
              FormatResourceMessage(TextId::ConnectRefusedAt, "127.0.0.1", static_cast<int>(port)));
}

TEST(SslSocket, HandshakeFailureIsLoggedAndEndsTheWaitAtOnce)
{
    // A plain POP3 server where TLS was expected.
    {
        // It keeps what arrives until the client has gone, so that the check
        // below sees every byte the client sent, not as much as the server's
        // thread happened to read before it was stopped.
        ScriptedLineServer plain(ScriptedLineServer::Script().Send("+OK POP3 ready\r\n").WaitForPeerClose(20000));
        Client client(300);
        const auto started = kavrin::NowMs();
        const std::string reason = ReasonOf([&] {
            client.socket.OpenConnection("127.0.0.1", plain.Port());
            client.socket.ReceiveResponse();
        });
        // Named as what it is, once, and not in the engine's words.
        EXPECT_EQ(reason, FormatResourceMessage(TextId::TlsSpokenToPlainPort, "127.0.0.1",
                                                static_cast<int>(plain.Port())));
        EXPECT_LT(kavrin::NowMs() - started, 5000);
        ASSERT_EQ(client.log.lines.size(), 1u);
        EXPECT_EQ(client.log.lines[0], reason);
        // A failed handshake must not leave a socket that takes lines; otherwise the user name
        // could go out unencrypted.
        EXPECT_THROW((void)client.socket.TransmitLine("USER anna\r\n"), ccException);
        client.socket.Close();
        // The script ends only when the client has closed, so Close() has to come before this
        // wait, and the received bytes are read after both.
        ASSERT_TRUE(plain.WaitForConversations(1));
        plain.Stop();
        // All the server ever saw is the start of a TLS handshake.
        const std::string seen = plain.Received();
        ASSERT_FALSE(seen.empty());
        // 0x16 is the TLS record type for handshake messages. The non-empty check before it makes
        // reading seen[0] valid.
        EXPECT_EQ(static_cast<unsigned char>(seen[0]), 0x16);
        EXPECT_EQ(seen.find("USER"), std::string::npos);
    }
    // A TLS server that shares no cipher suite with the client.
    {
        OpenSslServer::Options options;
        // The server is limited to TLS 1.3 and to one suite that OpenSSL does not offer by
        // default, so the two sides find nothing in common.
        options.extraArguments = {"-tls1_3", "-ciphersuites", "TLS_AES_128_CCM_8_SHA256"};
        OpenSslServer server(options);
        Client client(300);
        const auto started = kavrin::NowMs();
        const std::string reason = ReasonOf([&] {
            client.socket.OpenConnection(OpenSslServer::kHost, server.Port());
            client.socket.ReceiveResponse();
        });
        // Unlike the plain-port case, the library's own wording is part of this reason, so only
        // two fragments of it are looked for.
        EXPECT_NE(reason.find("SSL/TLS-Fehler"), std::string::npos) << reason;
        EXPECT_NE(reason.find("handshake failure"), std::string::npos) << reason;
        EXPECT_LT(kavrin::NowMs() - started, 5000);
    }
}

TEST(SslSocket, ServerThatCannotRenegotiateSecurelyIsRefused)
{
    // gnutls-serv listens on every address: the namespace has only loopback.
    KAVRIN_IN_PRIVATE_NETWORK();
    kavrin::test::PreparePrivateNetwork();
    const TestCertificates certificates;
    kavrin::test::TempFolder folder;
    std::filesystem::copy_file(certificates.AuthorityFile(), folder / "ca.pem");
    // TLS 1.3 is switched off in both rows because it has no renegotiation; the extension that
    // tells the two servers apart matters only up to TLS 1.2. The rows differ in nothing else.
    const struct {
        const char* what;
        const char* priority;
        bool refused;
    } cases[] = {
        {"secure renegotiation", "NORMAL:-VERS-TLS1.3", false},
        {"legacy server without it", "NORMAL:-VERS-TLS1.3:%DISABLE_SAFE_RENEGOTIATION", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        unsigned port = 0;
        // The port is not known beforehand: the first lambda builds the command line for whichever
        // port p it is given, and the client then connects to the port left in the variable.
        auto server = kavrin::test::StartLoopbackDaemon(
            "gnutls-serv",
            [&](unsigned p) -> std::vector<std::string> {
                return {"/usr/bin/gnutls-serv", "--echo", "--crlf", "--port=" + std::to_string(p),
                        "--x509certfile",       certificates.Loopback().certificate,
                        "--x509keyfile",        certificates.Loopback().key,
                        "--priority",           c.priority};
            },
            folder / "gnutls.log", [&] { return kavrin::test::ReadTextFile(folder / "gnutls.log"); }, port);
        // The trust folder is also where the daemon's log lies. The good case expects an empty
        // client log, so that file must not cause a complaint.
        Client client(20, folder.path().string());
        client.socket.OpenConnection(OpenSslServer::kHost, port);
        EXPECT_EQ(client.socket.TransmitLine("USER anna\r\n"), 11);
        // The server runs with --echo, so in the good case the line just sent comes back and the
        // read ends without an exception.
        const std::string reason = ReasonOf([&] { (void)client.socket.ReceiveLine(); });
        if (c.refused) {
            EXPECT_NE(reason.find("SSL/TLS-Fehler"), std::string::npos) << reason;
            EXPECT_NE(reason.find("unsafe legacy renegotiation"), std::string::npos) << reason;
            ASSERT_EQ(client.log.lines.size(), 1u);
            EXPECT_EQ(client.log.lines[0], reason);
        } else {
            EXPECT_EQ(reason, "(no exception)");
            EXPECT_TRUE(client.log.lines.empty()) << client.log.lines.front();
        }
        client.socket.Close();
    }
}

TEST(SslSocket, WithoutUsableLibrariesNothingIsSentInPlainText)
{
    struct Case {
        const char* name;
        std::string missingLibrary;
        std::string missingSymbol;
        bool failInit;
        // In these cases 2 means that a library or entry point could not be loaded and 4 that
        // initialisation failed; a usable start gives 0.
        int startResult;
        std::string reasonPart;
    };
    const Case cases[] = {
        {"no libssl", kavrin::tls::kLibSslFile, "", false, 2, "libssl.so.3"},
        {"no libcrypto", kavrin::tls::kLibCryptoFile, "", false, 2, "libcrypto.so.3"},
        {"entry point missing", "", "SSL_CTX_new", false, 2, "SSL_CTX_new"},
        {"initialisation fails", "", "", true, 4, FormatResourceMessage(TextId::OpenSslInitFailed)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Loader, scope, client: this order of declaration means the client is destroyed first,
        // while the loader it may still need is in place.
        CrippledLoader loader;
        loader.missingLibrary = c.missingLibrary;
        loader.missingSymbol = c.missingSymbol;
        loader.failInit = c.failInit;
        ScopedLoader scoped(loader);

        // A willing plain server: it would greet and read a line, so any fallback to plain text
        // would show up in its counters.
        ScriptedLineServer server(ScriptedLineServer::Script().Send("+OK ready\r\n").ReadLine());
        Client client;
        EXPECT_EQ(client.socket.TlsStartResult(), c.startResult);
        // The first call to throw ends the action. The password line is there to be caught should
        // the earlier calls wrongly succeed.
        const std::string reason = ReasonOf([&] {
            client.socket.OpenConnection("127.0.0.1", server.Port());
            client.socket.ReceiveResponse();
            (void)client.socket.TransmitLine("PASS secret\r\n");
        });
        EXPECT_NE(reason.find(c.reasonPart), std::string::npos) << reason;
        ASSERT_EQ(client.log.lines.size(), 1u);
        EXPECT_EQ(client.log.lines[0], reason);
        // Checked while the client still exists: a failed start must not keep a hold on the
        // libraries.
        EXPECT_EQ(kavrin::tls::OpenSslLibraries::HolderCount(), 0);
        // Stopped first so that the counters are final. Zero accepted connections means that the
        // client did not even connect.
        server.Stop();
        EXPECT_EQ(server.Accepted(), 0);
        EXPECT_EQ(server.Received(), "");
    }
}

TEST(SslSocket, ServerClosingAfterItsLastReply)
{
    OpenSslServer server;
    server.Send("+OK one\r\n+OK two\r\nno line end");
    Client client(server);
    client.socket.OpenConnection(OpenSslServer::kHost, server.Port());
    EXPECT_EQ(client.socket.ReceiveLine(), "+OK one\r\n");
    // Without this wait, stopping the server could cut off the second reply, and the check for the
    // queued line would depend on timing.
    ASSERT_TRUE(server.WaitUntilSent());
    server.Stop();
    // A queued line is still returned; then the close is reported, and the
    // text without a line end is never returned.
    EXPECT_EQ(client.socket.ReceiveLine(), "+OK two\r\n");
    const auto started = kavrin::NowMs();
    EXPECT_EQ(ReasonOf([&] { client.socket.ReceiveLine(); }), FormatResourceMessage(TextId::ConnectionClosed));
    // Less than the client's default limit of 20 seconds, so a read that merely timed out would
    // not pass.
    EXPECT_LT(kavrin::NowMs() - started, 10000);
    EXPECT_EQ(ReasonOf([&] { client.socket.ReceiveResponse(); }), FormatResourceMessage(TextId::ConnectionClosed));
    EXPECT_EQ(ReasonOf([&] { (void)client.socket.TransmitLine("QUIT\r\n"); }), FormatResourceMessage(TextId::ConnectionClosed));
}

// The counterpart to the test above: ReceiveLine still hands out a queued line after the close,
// whereas ReceiveResponse reports the close even though "+OK two" was never read.
TEST(SslSocket, ResponseReadAfterCloseFailsEvenWithQueuedLine)
{
    OpenSslServer server;
    server.Send("+OK one\r\n+OK two\r\n");
    Client client(server);
    client.socket.OpenConnection(OpenSslServer::kHost, server.Port());
    EXPECT_EQ(client.socket.ReceiveResponse(), "+OK one\r\n");
    server.Stop();
    // Sending is repeated until it throws, which proves that the client has noticed the close.
    // Only then does the read below test the intended state.
    ASSERT_TRUE(kavrin::test::PumpUntil([&] {
        try {
            (void)client.socket.TransmitLine("NOOP\r\n");
        } catch (const ccException&) {
            return true;
        }
        return false;
    }));
    EXPECT_EQ(ReasonOf([&] { client.socket.ReceiveResponse(); }), FormatResourceMessage(TextId::ConnectionClosed));
}

TEST(SslSocket, BulkDataArrivesCompleteAndInOrderBothWays)
{
    OpenSslServer server;
    Client client(server, 60);
    client.socket.OpenConnection(OpenSslServer::kHost, server.Port());
    server.Send("+OK go\r\n");
    ASSERT_EQ(client.socket.ReceiveResponse(), "+OK go\r\n");

    // Client to server: far more than the socket buffers take at once, so
    // sends come back short and ciphertext waits in the layer's queue.
    std::string upload;
    // The shift binds tighter than the comparison, so the loop runs until 8 MiB (8388608 bytes)
    // are reached. The running number makes lost or swapped lines visible.
    for (int i = 0; upload.size() < 8u << 20; ++i)
        upload += "line " + std::to_string(i) + " of the upload, padded to look like a mail body\r\n";
    std::size_t offset = 0;
    while (offset < upload.size()) {
        const int chunk = static_cast<int>(std::min<std::size_t>(65536, upload.size() - offset));
        // May take less than offered, so the offset moves on by the accepted count only. When
        // nothing was taken, pumping gives the queue time to drain before the same bytes are
        // offered again.
        const int sent = client.socket.SendRaw(upload.data() + offset, chunk);
        if (sent > 0)
            offset += static_cast<std::size_t>(sent);
        else
            kavrin::ThisThreadPump().SleepAndPump(10);
    }
    ASSERT_TRUE(kavrin::test::PumpUntil([&] { return server.Received().size() >= upload.size(); }, 60000));
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print megabytes of text on a mismatch.
    EXPECT_TRUE(server.Received() == upload);

    // Server to client, line by line.
    std::string download;
    for (int i = 0; download.size() < 4u << 20; ++i)
        download += "+OK reply " + std::to_string(i) + "\r\n";
    // Sent from a second thread so that a Send that blocks on full buffers cannot stop this thread
    // from reading them empty.
    std::thread writer([&] { server.Send(download); });
    std::string got;
    while (got.size() < download.size())
        got += client.socket.ReceiveLine();
    // Joined before the comparison, as the thread uses server and download by reference.
    writer.join();
    EXPECT_TRUE(got == download);
}

TEST(SslSocket, AnEndlessLineFailsTheSession)
{
    // The line cap holds over TLS as over a plain connection.
    OpenSslServer server;
    Client client(server, 60);
    client.socket.OpenConnection(OpenSslServer::kHost, server.Port());
    std::thread writer([&] {
        try {
            // 4194304 characters without a line end, four times the cap of 1048576, so the limit
            // is exceeded even if the server is cut off well before the end.
            server.Send("+OK ready\r\n" + std::string(4u << 20, 'x'));
        } catch (const std::runtime_error&) {
            // s_server ended before it took everything: what it took is enough.
        }
    });
    EXPECT_EQ(client.socket.ReceiveResponse(), "+OK ready\r\n");
    const std::string reason = ReasonOf([&] { client.socket.ReceiveLine(); });
    EXPECT_EQ(reason, FormatResourceMessage(TextId::PeerLineTooLong, 1048576));
    ASSERT_EQ(client.log.lines.size(), 1u);
    EXPECT_EQ(client.log.lines[0], reason);
    // The first reason sticks: later reads repeat the line cap error instead of reporting a closed
    // connection.
    EXPECT_EQ(ReasonOf([&] { client.socket.ReceiveResponse(); }), reason);
    // The stop comes before the join because the writer may still be inside Send; ending the
    // server lets it return or throw.
    server.Stop();
    writer.join();
}

TEST(SslSocket, SilentServerRunsIntoTheTimeLimit)
{
    // The server takes the connection and never answers: the handshake
    // cannot finish, and the greeting read ends after the account's limit.
    ScriptedLineServer silent(ScriptedLineServer::Script().Stall(30000));
    kavrin::SimulatedClock clock;
    clock.SetRealBlockingMs(1);
    // Installed before the client is created, so its time limit is measured on the simulated clock
    // and 300 seconds need not pass in reality.
    kavrin::ScopedClock scoped(clock);
    Client client(300);
    client.socket.OpenConnection("127.0.0.1", silent.Port());
    const auto started = clock.NowMs();
    EXPECT_EQ(ReasonOf([&] { client.socket.ReceiveResponse(); }), FormatResourceMessage(TextId::ReplyTimeout));
    // The window has two sides: the read may not give up before the full 300000 ms and may overrun
    // by less than 2000 ms.
    EXPECT_GE(clock.NowMs() - started, 300000);
    EXPECT_LT(clock.NowMs() - started, 302000);
    // A time limit of 0 fails every read at once.
    client.socket.m_nTimeout = 0;
    EXPECT_EQ(ReasonOf([&] { client.socket.ReceiveLine(); }), FormatResourceMessage(TextId::ReplyTimeout));
    silent.Stop();
}
