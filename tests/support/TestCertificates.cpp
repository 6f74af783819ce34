/*
 * Drives the openssl tool to make a self-signed authority and then sign server certificates with
 * it, all as files in one temporary folder. The constructor must create ca.key and ca.pem before
 * its first Issue call, since signing reads both. Returned pairs hold paths only, so they are
 * usable only while this object keeps the folder alive.
 */
#include "tests/support/TestCertificates.h"

#include "tests/support/OpenSslServer.h"

#include <fstream>

namespace kavrin::test {

TestCertificates::TestCertificates()
{
    const std::string folder = m_folder.path().string();
    OpenSslServer::RunOpenSsl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                               "-keyout", "ca.key", "-out", "ca.pem", "-days", "30", "-subj",
                               "/CN=Kavrin Test CA/O=Kavrin Test"},
                              folder);
    m_loopback = Issue("loopback", "IP:127.0.0.1,DNS:localhost", 30);
    m_otherName = Issue("other", "DNS:mail.other.example", 30);
    // Minus one day puts the end of validity a day before now, so the certificate is expired from
    // the start.
    m_expired = Issue("expired", "IP:127.0.0.1,DNS:localhost", -1);
}

TestCertificates::Pair TestCertificates::Issue(const std::string& name, const std::string& altNames, int days) const
{
    // The name is also the file stem: issuing "loopback" writes loopback.ext, .key, .csr and .pem.
    // Reusing a name replaces the files that an earlier Pair points to.
    const std::string folder = m_folder.path().string();
    {
        // The inner scope closes the stream, so the extensions are on disk before openssl reads
        // them.
        std::ofstream extensions(m_folder / (name + ".ext"));
        if (!altNames.empty())
            extensions << "subjectAltName=" << altNames << "\n";
        extensions << "basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n";
    }
    OpenSslServer::RunOpenSsl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                               name + ".key", "-out", name + ".csr", "-subj", "/CN=" + name + "/O=Kavrin Test"},
                              folder);
    OpenSslServer::RunOpenSsl({"x509", "-req", "-in", name + ".csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                               "-CAcreateserial", "-days", std::to_string(days), "-extfile", name + ".ext", "-out",
                               name + ".pem"},
                              folder);
    return {m_folder / (name + ".pem"), m_folder / (name + ".key")};
}

} // namespace kavrin::test
