// SslCertificateInfo: what the TLS layer tells its owner about the peer's
// certificate: subject and issuer names, validity, SHA-1 fingerprint and the
// session's first verification error. Filled by
// CAsyncSslSocketLayer::GetPeerCertificateInfo; texts are UTF-8, each field
// cut on a character boundary to the size the record has always had.
#pragma once

#include <array>
#include <cstdint>
#include <string>

struct SslCertificateName {
    static constexpr std::size_t kFieldBytes = 255;   // longest text of one name field
    static constexpr std::size_t kOtherBytes = 1023;  // longest OtherEntries text

    std::string OrganizationName;
    std::string OrganizationalUnitName;
    std::string CommonName;
    std::string EmailAddress;
    std::string CountryName;
    std::string StateOrProvinceName;
    std::string LocalityName;
    // Every other entry as "short name=text;" (a numeric id without a short name).
    std::string OtherEntries;
};

struct SslCertificateTime {
    int32_t Year = 0; // four digits
    int32_t Month = 0; // 1-12
    int32_t Day = 0;
    int32_t Hour = 0;
    int32_t Minute = 0;
    int32_t Second = 0;
};

struct SslCertificateInfo {
    SslCertificateName Subject;
    SslCertificateName Issuer;
    SslCertificateTime ValidFrom;
    SslCertificateTime ValidUntil;
    std::array<uint8_t, 20> Fingerprint{};
    int32_t VerifyResult = 0; // first verification error of the session, 0 when none
    int32_t VerifyDepth = 0;  // chain depth at which it was seen
    int32_t CheckId = 0;      // identifies the certificate question it answers
};
