// A mailbox account that asks for SSL/TLS, against a private dovecot: when
// the encryption cannot start, or the server cannot prove who it is, the
// session fails with the reason in the log and never sends the password,
// neither in plain text nor to a server it does not trust.
#include "tests/mail/fetch/FetchFixture.h"
#include "tests/support/Dovecot.h"

#include "net/tls/OpenSslLibraries.h"
#include "tests/support/ResourceText.h"

#include <algorithm>

namespace kavrin::test {
namespace {

const std::string kNoConnection = "Keine Verbindung zu POP3/IMAP Host 127.0.0.1 auf Port ";

// Hides libssl.so.3 from the TLS layer.
class NoLibSslLoader final : public tls::LibraryLoader {
public:
    void* Open(const char* fileName) override
    {
        return std::string(fileName) == tls::kLibSslFile ? nullptr : tls::SystemLibraryLoader().Open(fileName);
    }
    void* Symbol(void* library, const char* name) override { return tls::SystemLibraryLoader().Symbol(library, name); }
    void Close(void* library) override { tls::SystemLibraryLoader().Close(library); }
};

class TlsFetch : public FetchFixture {
protected:
    static POP3_IMAP_Properties SslAccount(unsigned port)
    {
        POP3_IMAP_Properties account = Account(port, false, 20);
        account.SSL = 1;
        return account;
    }
};

TEST_F(TlsFetch, AccountWhoseEncryptionCannotStartNeverLogsIn)
{
    Dovecot dovecot;
    dovecot.AddUser("joe", "secret");
    dovecot.AddMessage("joe", "Subject: stays\n\nbody\n");

    // Encryption expected, a plain server answers: the handshake fails, and
    // the log says so in words, once, not in the TLS engine's.
    Fetch(SslAccount(dovecot.Pop3Port()));
    const std::string plain = Text(TextId::TlsSpokenToPlainPort, "127.0.0.1", static_cast<int>(dovecot.Pop3Port()));
    EXPECT_EQ(std::count(m_log.lines.begin(), m_log.lines.end(), plain), 1) << LogText();
    EXPECT_EQ(LogText().find("wrong version number"), std::string::npos) << LogText();
    EXPECT_TRUE(LoggedStart(kNoConnection + std::to_string(dovecot.Pop3Port()))) << LogText();

    // No TLS library: no connection is even made.
    NoLibSslLoader loader;
    tls::OpenSslLibraries::SetLoader(&loader);
    Fetch(SslAccount(dovecot.Pop3Port()));
    tls::OpenSslLibraries::SetLoader(nullptr);
    EXPECT_TRUE(LoggedStart(Text(TextId::TlsConnectImpossible, "127.0.0.1", dovecot.Pop3Port(),
                                 Text(TextId::LibraryNotLoaded, "libssl.so.3"))))
        << LogText();

    EXPECT_TRUE(m_state.m_queue.empty());
    EXPECT_EQ(dovecot.MessageCount("joe"), 1u);
    EXPECT_EQ(dovecot.LogText().find("user=<joe>"), std::string::npos) << dovecot.LogText();
    EXPECT_EQ(dovecot.LogText().find("secret"), std::string::npos);
}

TEST_F(TlsFetch, ServerWithAnUntrustedCertificateIsNotLoggedIntoUntilItIsTrusted)
{
    Dovecot dovecot;
    dovecot.AddUser("joe", "secret");
    dovecot.AddMessage("joe", "Subject: fetched\n\nbody\n");

    // Its self-signed certificate is in no trust store.
    Fetch(SslAccount(dovecot.Pop3sPort()));
    EXPECT_TRUE(LoggedStart("SSL/TLS: Das Zertifikat von 127.0.0.1 wird abgelehnt: unbekannter Aussteller ("))
        << LogText();
    EXPECT_NE(LogText().find("Zertifikat: /CN=localhost"), std::string::npos) << LogText();
    EXPECT_FALSE(LoggedStart(kNoConnection)) << LogText(); // reached, but not trusted
    EXPECT_TRUE(m_state.m_queue.empty());
    EXPECT_EQ(dovecot.LogText().find("user=<joe>"), std::string::npos) << dovecot.LogText();

    // The administrator puts it into the trust folder: the mail comes.
    TrustCertificate(dovecot.CertificateFile().string());
    m_log.lines.clear();
    Fetch(SslAccount(dovecot.Pop3sPort()));
    ASSERT_EQ(QueuedFiles().size(), 1u) << LogText();
    EXPECT_NE(QueuedFiles()[0].find("Subject: fetched"), std::string::npos);
    EXPECT_EQ(LogText().find("abgelehnt"), std::string::npos) << LogText();
}

} // namespace
} // namespace kavrin::test
