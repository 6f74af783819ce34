// TestCertificates: a private certificate authority and server certificates
// it issued, made with the openssl tool in a temporary folder, for TLS
// peers that must prove (or fail to prove) who they are: one for
// 127.0.0.1 (and "localhost"), one for another name, one for 127.0.0.1
// that has expired. Keys are P-256, quick to make.
#pragma once

#include "tests/support/TempFolder.h"

#include <string>

namespace kavrin::test {

class TestCertificates {
public:
    struct Pair {
        std::string certificate; // PEM file
        std::string key;         // PEM file
    };

    TestCertificates();

    // The authority's own certificate: what a trust folder holds.
    std::string AuthorityFile() const { return m_folder / "ca.pem"; }
    const Pair& Loopback() const { return m_loopback; }
    const Pair& OtherName() const { return m_otherName; }
    const Pair& Expired() const { return m_expired; }

    // A new certificate by the authority, with the subject alternative
    // names `altNames` ("IP:127.0.0.1,DNS:localhost"; "": none, the name
    // is then only the subject's common name `name`) and `days` of
    // validity from now (negative: already expired).
    Pair Issue(const std::string& name, const std::string& altNames, int days) const;

private:
    TempFolder m_folder;
    Pair m_loopback;
    Pair m_otherName;
    Pair m_expired;
};

} // namespace kavrin::test
