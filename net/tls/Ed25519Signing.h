// Ed25519Signing: key pairs, signatures and their check, through OpenSSL's
// EVP interface (the libraries loaded at run time, OpenSslLibraries). Keys
// travel as PEM text: the private key as PKCS#8 ("PRIVATE KEY"), the public
// key as SubjectPublicKeyInfo ("PUBLIC KEY"), the forms `openssl pkey`
// reads. A signature is the 64 raw bytes Ed25519 makes over the data.
#pragma once

#include <string>
#include <string_view>

namespace kavrin::tls {

struct Ed25519KeyPair {
    std::string privatePem;
    std::string publicPem;
};

// False, with the reason in `error`, when OpenSSL is missing or fails.
[[nodiscard]] bool MakeEd25519KeyPair(Ed25519KeyPair& keys, std::string& error);
[[nodiscard]] bool SignEd25519(const std::string& privatePem, std::string_view data, std::string& signature,
                               std::string& error);
// "" when `signature` is a valid signature of `data` by the key; else why
// not (no usable key, not an Ed25519 key, OpenSSL missing, a bad signature).
[[nodiscard]] std::string CheckEd25519(const std::string& publicPem, std::string_view data,
                                       std::string_view signature);

} // namespace kavrin::tls
