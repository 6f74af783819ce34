// The TLS layer under a socket of its own, against openssl s_server: what
// the owner is told, the certificate question and the certificate record.
#include "net/async/CAsyncSocketEx.h"
#include "net/tls/CAsyncSslSocketLayer.h"
#include "net/tls/OpenSslLibraries.h"
#include "platform/pump/WinsockErrors.h"
#include "tests/net/NetTestSupport.h"
#include "tests/support/OpenSslServer.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

using namespace kavrin;
using kavrin::test::OpenSslServer;
using kavrin::test::PumpUntil;

namespace {

class TlsOwner : public CAsyncSocketEx {
public:
    explicit TlsOwner(int certificateAnswer) : answer(certificateAnswer) { AttachLayer(&layer); }
    ~TlsOwner() override { CAsyncSocketEx::Close(); }

    CAsyncSslSocketLayer layer;
    int answer;
    std::vector<std::string> news; // "code:text-or-value"
    std::string received;
    bool closed = false;

    bool Heard(const std::string& prefix) const
    {
        for (const auto& n : news)
            if (n.rfind(prefix, 0) == 0)
                return true;
        return false;
    }

protected:
    int OnLayerNotify(CAsyncSocketExLayer*, int type, intptr_t code, intptr_t value) override
    {
        if (type != CAsyncSocketExLayer::kLayerSpecific)
            return 1;
        if (code == TLS_EVENT_ERROR_TEXT || code == TLS_EVENT_INFO_TEXT)
            news.push_back(std::to_string(code) + ":" + reinterpret_cast<const char*>(value));
        else
            news.push_back(std::to_string(code) + ":" + std::to_string(value));
        return code == TLS_EVENT_CHECK_CERTIFICATE ? answer : 1;
    }
    void OnReceive(int) override
    {
        char buffer[4096];
        int n;
        while ((n = Receive(buffer, sizeof buffer)) > 0)
            received.append(buffer, static_cast<std::size_t>(n));
    }
    void OnClose(int) override { closed = true; }
};

std::string Sha1Fingerprint(const std::string& certificateFile, const std::string& folder)
{
    OpenSslServer::RunOpenSsl({"x509", "-in", certificateFile, "-noout", "-fingerprint", "-sha1"}, folder);
    std::ifstream in(folder + "/openssl.log");
    std::string line;
    std::getline(in, line); // "sha1 Fingerprint=AB:CD:..."
    return line.substr(line.find('=') + 1);
}

std::string Hex(const std::array<uint8_t, 20>& bytes)
{
    std::string text;
    for (uint8_t b : bytes) {
        char part[4];
        std::snprintf(part, sizeof part, text.empty() ? "%02X" : ":%02X", b);
        text += part;
    }
    return text;
}

void Connect(TlsOwner& owner, const OpenSslServer& server)
{
    ASSERT_TRUE(owner.Create());
    ASSERT_EQ(owner.layer.StartSslSession(true), 0);
    (void)owner.Connect(OpenSslServer::kHost, server.Port());
}

// Loads OpenSSL through the system loader, but every BIO the layer makes
// (BIO_new, BIO_new_bio_pair) carries a callback that counts its real free,
// which OpenSSL makes only when the last reference goes.
class BioCountingLoader final : public kavrin::tls::LibraryLoader {
public:
    static inline int made = 0;
    static inline int freed = 0;

    void* Open(const char* fileName) override { return kavrin::tls::SystemLibraryLoader().Open(fileName); }
    void* Symbol(void* library, const char* name) override
    {
        void* real = kavrin::tls::SystemLibraryLoader().Symbol(library, name);
        if (!s_setCallback)
            s_setCallback = reinterpret_cast<decltype(s_setCallback)>(
                kavrin::tls::SystemLibraryLoader().Symbol(library, "BIO_set_callback_ex"));
        if (std::strcmp(name, "BIO_new") == 0) {
            s_new = reinterpret_cast<decltype(s_new)>(real);
            return reinterpret_cast<void*>(&CountedNew);
        }
        if (std::strcmp(name, "BIO_new_bio_pair") == 0) {
            s_newPair = reinterpret_cast<decltype(s_newPair)>(real);
            return reinterpret_cast<void*>(&CountedNewPair);
        }
        return real;
    }
    void Close(void* library) override { kavrin::tls::SystemLibraryLoader().Close(library); }

private:
    static inline decltype(&BIO_new) s_new = nullptr;
    static inline decltype(&BIO_new_bio_pair) s_newPair = nullptr;
    static inline decltype(&BIO_set_callback_ex) s_setCallback = nullptr;

    static long OnBio(BIO*, int oper, const char*, size_t, int, long, int ret, size_t*)
    {
        if (oper == BIO_CB_FREE)
            ++freed;
        return ret;
    }
    static void Count(BIO* bio)
    {
        if (!bio)
            return;
        ++made;
        s_setCallback(bio, &OnBio);
    }
    static BIO* CountedNew(const BIO_METHOD* type)
    {
        BIO* bio = s_new(type);
        Count(bio);
        return bio;
    }
    static int CountedNewPair(BIO** one, size_t size1, BIO** two, size_t size2)
    {
        const int result = s_newPair(one, size1, two, size2);
        if (result == 1) {
            Count(*one);
            Count(*two);
        }
        return result;
    }
};

} // namespace

TEST(SslLayer, EveryBioOfASessionIsFreedWithIt)
{
    BioCountingLoader loader;
    kavrin::tls::OpenSslLibraries::SetLoader(&loader);
    {
        OpenSslServer server;
        TlsOwner owner(1);
        Connect(owner, server);
        server.Send("greeting\r\n");
        ASSERT_TRUE(PumpUntil([&] { return owner.received == "greeting\r\n"; }));
        EXPECT_EQ(BioCountingLoader::made, 3) << "the filter and both ends of the pair";
        owner.Close();
        EXPECT_EQ(BioCountingLoader::freed, BioCountingLoader::made);
        // A session that never got a connection frees its own as well.
        ASSERT_EQ(owner.layer.StartSslSession(true), 0);
        owner.layer.FreeSslSession();
    }
    kavrin::tls::OpenSslLibraries::SetLoader(nullptr);
    EXPECT_EQ(BioCountingLoader::made, 6);
    EXPECT_EQ(BioCountingLoader::freed, BioCountingLoader::made);
}

TEST(SslLayer, AcceptedCertificateGivesSummaryAndSessionAndItsRecord)
{
    // A name with a non-ASCII common name, an entry with a short name of its
    // own and one whose object the client does not know.
    kavrin::test::TempFolder scratch;
    {
        std::ofstream config(scratch / "req.cnf");
        config << "oid_section = new_oids\n[new_oids]\nkavrinTestAttribute = 1.2.3.4\n"
                  "[req]\ndistinguished_name = dn\n[dn]\n";
    }
    OpenSslServer::Options options;
    options.subject = "/CN=M\xC3\xBCller Mail/O=Kavrin Test/serialNumber=42/kavrinTestAttribute=extra";
    options.reqArguments = {"-config", scratch / "req.cnf"};
    OpenSslServer server(options);
    TlsOwner owner(1);
    SslCertificateInfo info;
    EXPECT_FALSE(owner.layer.GetPeerCertificateInfo(info));
    Connect(owner, server);
    server.Send("greeting\r\n");
    ASSERT_TRUE(PumpUntil([&] { return owner.received == "greeting\r\n"; }));

    // The self-signed certificate is put to the owner (18: self-signed at
    // depth 0); after the answer come the summary and the session.
    std::vector<std::string> decisions;
    for (const auto& n : owner.news)
        if (n.rfind("3:", 0) != 0 && n.find("SSL_connect") == std::string::npos)
            decisions.push_back(n);
    ASSERT_EQ(decisions.size(), 3u) << ::testing::PrintToString(owner.news);
    EXPECT_EQ(decisions[0], "2:18");
    EXPECT_EQ(decisions[1].rfind("4:Using TLSv1.3, cipher TLSv1.3: ", 0), 0u) << decisions[1];
    EXPECT_NE(decisions[1].find(", 2048 bit RSA"), std::string::npos) << decisions[1];
    EXPECT_EQ(decisions[2], "0:0");
    EXPECT_FALSE(owner.Heard("3:")) << ::testing::PrintToString(owner.news);

    ASSERT_TRUE(owner.layer.GetPeerCertificateInfo(info));
    EXPECT_EQ(info.Subject.CommonName, "M\xC3\xBCller Mail");
    EXPECT_EQ(info.Subject.OrganizationName, "Kavrin Test");
    EXPECT_EQ(info.Issuer.CommonName, "M\xC3\xBCller Mail");
    EXPECT_EQ(info.Subject.OtherEntries, "serialNumber=42;0=extra;");
    EXPECT_EQ(info.VerifyResult, 18);
    EXPECT_EQ(info.VerifyDepth, 0);
    EXPECT_GE(info.ValidUntil.Year, 2025);
    EXPECT_GE(info.ValidUntil.Month, 1);
    EXPECT_LE(info.ValidUntil.Month, 12);
    EXPECT_EQ(Hex(info.Fingerprint), Sha1Fingerprint(server.CertificateFile(), scratch.path().string()));
}

TEST(SslLayer, UnansweredCertificateQuestionHoldsDataUntilAnswered)
{
    OpenSslServer server;
    // Given to s_server first: it sends it as soon as it can, without
    // waiting for anything of the client.
    server.Send("held\r\n");
    TlsOwner owner(0);
    Connect(owner, server);
    ASSERT_TRUE(PumpUntil([&] { return owner.Heard("2:"); }));
    for (int i = 0; i < 20; ++i)
        ThisThreadPump().RunOnePass(10);
    char buffer[16];
    EXPECT_EQ(owner.Receive(buffer, sizeof buffer), -1);
    EXPECT_EQ(CAsyncSocketEx::GetLastError(), WSAEWOULDBLOCK);
    EXPECT_EQ(owner.Send("x", 1), -1);
    EXPECT_EQ(CAsyncSocketEx::GetLastError(), WSAEWOULDBLOCK);
    EXPECT_TRUE(owner.received.empty());
    EXPECT_FALSE(owner.Heard("0:"));

    SslCertificateInfo info;
    ASSERT_TRUE(owner.layer.GetPeerCertificateInfo(info));
    owner.layer.AnswerCertificateCheck(info.CheckId + 1, TLS_EVENT_CHECK_CERTIFICATE, true); // stale: ignored
    EXPECT_FALSE(owner.Heard("0:"));
    owner.layer.AnswerCertificateCheck(info.CheckId, TLS_EVENT_CHECK_CERTIFICATE, true);
    EXPECT_TRUE(owner.Heard("0:0"));
    ASSERT_TRUE(PumpUntil([&] { return owner.received == "held\r\n"; }));
}

TEST(SslLayer, RejectedCertificateFailsTheSessionOnce)
{
    OpenSslServer server;
    TlsOwner owner(0);
    Connect(owner, server);
    ASSERT_TRUE(PumpUntil([&] { return owner.Heard("2:"); }));
    SslCertificateInfo info;
    ASSERT_TRUE(owner.layer.GetPeerCertificateInfo(info));
    owner.layer.AnswerCertificateCheck(info.CheckId, TLS_EVENT_CHECK_CERTIFICATE, false);
    EXPECT_TRUE(owner.Heard("1:16"));
    ASSERT_TRUE(PumpUntil([&] { return owner.closed; }));
    EXPECT_EQ(owner.Send("x", 1), -1);
    EXPECT_EQ(CAsyncSocketEx::GetLastError(), WSAECONNABORTED);
    int failures = 0;
    for (const auto& n : owner.news)
        failures += n.rfind("1:", 0) == 0;
    EXPECT_EQ(failures, 1);
}

TEST(SslLayer, PeerCloseComesAfterTheDataBeforeIt)
{
    OpenSslServer server;
    TlsOwner owner(1);
    Connect(owner, server);
    ASSERT_TRUE(PumpUntil([&] { return owner.Heard("0:0"); }));
    // s_server may be waiting for a record of the client before it reads
    // its input again.
    EXPECT_EQ(owner.Send("go\r\n", 4), 4);
    ASSERT_TRUE(kavrin::test::PumpUntilReceived(server, "go\r\n"));
    std::string lines;
    for (int i = 0; i < 2000; ++i)
        lines += "line " + std::to_string(i) + "\r\n";
    server.Send(lines);
    ASSERT_TRUE(server.WaitUntilSent());
    server.Stop();
    ASSERT_TRUE(PumpUntil([&] { return owner.closed; }));
    EXPECT_EQ(owner.received, lines);
}

TEST(SslLayer, CertificateTools)
{
    kavrin::test::TempFolder folder;
    const std::string made = folder / "made.pem";
    std::string error;
    {
        CAsyncSslSocketLayer layer;
        ASSERT_TRUE(layer.CreateSelfSignedCertificate(made, 2048, "DE", "Bayern", "M\xC3\xBCnchen", "Kavrin",
                                                      "Test", "mail.example", "admin@example.org", error))
            << error;
    }
    std::ifstream in(made);
    const std::string pem((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(pem.find("-----BEGIN RSA PRIVATE KEY-----"), std::string::npos);
    EXPECT_LT(pem.find("PRIVATE KEY"), pem.find("-----BEGIN CERTIFICATE-----"));
    OpenSslServer::RunOpenSsl({"x509", "-in", made, "-noout", "-subject", "-nameopt", "utf8,sep_comma_plus",
                               "-text"},
                              folder.path().string());
    std::ifstream log(folder / "openssl.log");
    const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("CN=mail.example"), std::string::npos) << text;
    EXPECT_NE(text.find("L=M\xC3\xBCnchen"), std::string::npos) << text;
    EXPECT_NE(text.find("emailAddress=admin@example.org"), std::string::npos) << text;
    EXPECT_NE(text.find("sha1WithRSAEncryption"), std::string::npos);
    EXPECT_NE(text.find("65537"), std::string::npos);
    EXPECT_NE(text.find("Version: 3"), std::string::npos);

    // Loading a certificate and its key for a server session.
    OpenSslServer::RunOpenSsl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "key.pem", "-out",
                               "cert.pem", "-days", "2", "-subj", "/CN=one"},
                              folder.path().string());
    OpenSslServer::RunOpenSsl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "other.pem", "-out",
                               "othercert.pem", "-days", "2", "-subj", "/CN=two"},
                              folder.path().string());
    struct Case {
        std::string certificate, key;
        int result;
        const char* text;
    };
    const Case cases[] = {
        {folder / "cert.pem", folder / "key.pem", 0, ""},
        {folder / "missing.pem", folder / "key.pem", 8, "Could not load certificate file."},
        {folder / "cert.pem", folder / "missing.pem", 8, "Could not load key file."},
        // OpenSSL 3 refuses a key that does not match while loading it.
        {folder / "cert.pem", folder / "other.pem", 8, "Could not load key file."},
    };
    for (const Case& c : cases) {
        CAsyncSslSocketLayer layer;
        std::string loadError;
        EXPECT_EQ(layer.LoadCertificateAndKey(c.certificate, c.key, loadError), c.result) << c.text;
        EXPECT_EQ(loadError, c.text);
    }
}
