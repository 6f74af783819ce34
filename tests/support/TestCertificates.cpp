#include "tests/support/TestCertificates.h"

#include "tests/support/OpenSslServer.h"

#include <fstream>

namespace kavrin::test {

TestCertificates::TestCertificates()
{
    const std::string folder = folder_.path().string();
    OpenSslServer::RunOpenSsl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                               "-keyout", "ca.key", "-out", "ca.pem", "-days", "30", "-subj",
                               "/CN=Kavrin Test CA/O=Kavrin Test"},
                              folder);
    loopback_ = Issue("loopback", "IP:127.0.0.1,DNS:localhost", 30);
    otherName_ = Issue("other", "DNS:mail.other.example", 30);
    expired_ = Issue("expired", "IP:127.0.0.1,DNS:localhost", -1);
}

TestCertificates::Pair TestCertificates::Issue(const std::string& name, const std::string& altNames, int days) const
{
    const std::string folder = folder_.path().string();
    {
        std::ofstream extensions(folder_ / (name + ".ext"));
        extensions << "subjectAltName=" << altNames << "\nbasicConstraints=CA:FALSE\n"
                   << "extendedKeyUsage=serverAuth\n";
    }
    OpenSslServer::RunOpenSsl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                               name + ".key", "-out", name + ".csr", "-subj", "/CN=" + name + "/O=Kavrin Test"},
                              folder);
    OpenSslServer::RunOpenSsl({"x509", "-req", "-in", name + ".csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                               "-CAcreateserial", "-days", std::to_string(days), "-extfile", name + ".ext", "-out",
                               name + ".pem"},
                              folder);
    return {folder_ / (name + ".pem"), folder_ / (name + ".key")};
}

} // namespace kavrin::test
