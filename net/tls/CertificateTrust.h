// CertificateTrust: what a TLS client session trusts and whom it expects.
// Trusted are the system's certificate authorities (OpenSSL's default
// paths: Debian's ca-certificates) and, in addition, every certificate in
// the PEM files of a trust folder, where an administrator puts the
// certificate of a provider that uses a self-signed or private-CA one (the
// provider's own certificate alone will do, or its authority's).
// The peer is expected to prove the name it was reached by: a host name
// against the certificate's DNS names (its subjectAltName; the subject's
// common name is never taken for one), an IPv4 or IPv6 address against its
// IP addresses, both checked by OpenSSL's own verification.
#pragma once

#include "net/tls/OpenSslApi.h"

#include <string>
#include <vector>

namespace kavrin::tls {

// The trust folder below the program folder.
inline constexpr const char* kTrustFolderName = "trust";

// Loads the system's trust store and the trust folder's PEM files (names
// ending in ".pem" or ".crt", any case) into the context. Returns the
// names of the folder's files that held no certificate. A missing folder
// is no failure: only the system's store is trusted then.
std::vector<std::string> LoadTrust(const OpenSslApi& api, SSL_CTX* context, const std::string& folder);

// Makes the session's verification check the peer's certificate against
// `name`; when the handshake has not begun and the name is a host name, it
// is also sent to the server (SNI), which picks its certificate by it.
void ExpectPeerName(const OpenSslApi& api, SSL* tls, const std::string& name, bool beforeHandshake);

// Whether the text is an IPv4 or IPv6 address.
[[nodiscard]] bool IsAddressLiteral(const std::string& name);

// The kind of a verification failure in the log's words: "abgelaufen",
// "unbekannter Aussteller", "falscher Name", ...
[[nodiscard]] std::string VerifyFailureKind(long code);

} // namespace kavrin::tls
