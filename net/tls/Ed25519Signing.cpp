/*
 * Makes, uses and checks Ed25519 keys through OpenSSL function pointers, passing keys in and out
 * as PEM text so that no OpenSSL handle outlives a call. Each public function first holds the
 * libraries, then fetches the API table, then wraps its handles in owners that free them on every
 * return path. Signing and checking parse their key through the same reader, which turns away
 * other key types, while key making writes both halves through one PEM writer.
 */
#include "net/tls/Ed25519Signing.h"

#include "core/FormatResourceMessage.h"
#include "net/tls/OpenSslLibraries.h"

#include <memory>

namespace kavrin::tls {
namespace {

template <typename T, typename Free>
auto Owned(T* p, Free free)
{
    // A unique_ptr skips its deleter on null, so the result of a failed create call can be wrapped
    // first and tested afterwards.
    return std::unique_ptr<T, Free>(p, free);
}

// A memory BIO's content.
std::string BioText(const OpenSslApi& api, BIO* bio)
{
    char* data = nullptr;
    // The BIO hands out a pointer into its own buffer, so the text is copied before the caller
    // frees the BIO.
    const long length = api.BIO_ctrl(bio, BIO_CTRL_INFO, 0, &data);
    return data && length > 0 ? std::string(data, static_cast<std::size_t>(length)) : std::string();
}

std::string PemOf(const OpenSslApi& api, EVP_PKEY* key, bool privatePart)
{
    auto bio = Owned(api.BIO_new(api.BIO_s_mem()), api.BIO_free);
    if (!bio)
        return "";
    // The null cipher and passphrase arguments leave the private key's PEM unencrypted.
    const int written = privatePart
                            ? api.PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr)
                            : api.PEM_write_bio_PUBKEY(bio.get(), key);
    return written == 1 ? BioText(api, bio.get()) : std::string();
}

// The caller owns the returned key; null stands for unreadable PEM as well as for a key of another
// type, such as RSA.
EVP_PKEY* ReadKey(const OpenSslApi& api, const std::string& pem, bool privatePart)
{
    auto bio = Owned(api.BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), api.BIO_free);
    if (!bio)
        return nullptr;
    EVP_PKEY* key = privatePart ? api.PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr)
                                : api.PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr);
    if (key && api.EVP_PKEY_get_base_id(key) != EVP_PKEY_ED25519) {
        api.EVP_PKEY_free(key);
        key = nullptr;
    }
    // OpenSSL's error queue belongs to the thread, and an entry left here could make a later
    // SSL_get_error on a TLS session report a failure that is not its own.
    api.ERR_clear_error();
    return key;
}

} // namespace

bool MakeEd25519KeyPair(Ed25519KeyPair& keys, std::string& error)
{
    // Declared before the handles so that it is destroyed after them: their deleters still call
    // into the libraries.
    const HeldLibraries held;
    if (!held.Held()) {
        error = OpenSslLibraries::LastFailure();
        return false;
    }
    const auto& api = OpenSslLibraries::Api();
    auto context = Owned(api.EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr), api.EVP_PKEY_CTX_free);
    EVP_PKEY* made = nullptr;
    if (!context || api.EVP_PKEY_keygen_init(context.get()) != 1 || api.EVP_PKEY_keygen(context.get(), &made) != 1) {
        api.ERR_clear_error();
        error = FormatResourceMessage(TextId::Ed25519KeyNotMade);
        return false;
    }
    auto key = Owned(made, api.EVP_PKEY_free);
    keys.privatePem = PemOf(api, key.get(), true);
    keys.publicPem = PemOf(api, key.get(), false);
    // One half may already be filled in here, so `keys` counts only when the function returns
    // true.
    if (keys.privatePem.empty() || keys.publicPem.empty()) {
        error = FormatResourceMessage(TextId::KeyNotWrittenAsPem);
        return false;
    }
    return true;
}

bool SignEd25519(const std::string& privatePem, std::string_view data, std::string& signature, std::string& error)
{
    const HeldLibraries held;
    if (!held.Held()) {
        error = OpenSslLibraries::LastFailure();
        return false;
    }
    const auto& api = OpenSslLibraries::Api();
    auto key = Owned(ReadKey(api, privatePem, true), api.EVP_PKEY_free);
    if (!key) {
        error = FormatResourceMessage(TextId::NotEd25519PrivateKey);
        return false;
    }
    auto context = Owned(api.EVP_MD_CTX_new(), api.EVP_MD_CTX_free);
    unsigned char bytes[64];
    // Goes in as the buffer's capacity and comes back as the signature's length.
    std::size_t length = sizeof bytes;
    // The digest argument is null because Ed25519 does its own hashing; it also needs the one-shot
    // call over the whole data, not piecewise updates.
    if (!context || api.EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        api.EVP_DigestSign(context.get(), bytes, &length, reinterpret_cast<const unsigned char*>(data.data()),
                           data.size()) != 1) {
        api.ERR_clear_error();
        error = FormatResourceMessage(TextId::SignatureNotMade);
        return false;
    }
    signature.assign(reinterpret_cast<const char*>(bytes), length);
    return true;
}

std::string CheckEd25519(const std::string& publicPem, std::string_view data, std::string_view signature)
{
    const HeldLibraries held;
    if (!held.Held())
        return OpenSslLibraries::LastFailure();
    const auto& api = OpenSslLibraries::Api();
    auto key = Owned(ReadKey(api, publicPem, false), api.EVP_PKEY_free);
    if (!key)
        return FormatResourceMessage(TextId::NotEd25519PublicKey);
    auto context = Owned(api.EVP_MD_CTX_new(), api.EVP_MD_CTX_free);
    // Only 1 means a match: a wrong signature gives 0 and other errors may be negative, which a
    // plain truth test would accept.
    const bool good = context && api.EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
                      api.EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                                           signature.size(), reinterpret_cast<const unsigned char*>(data.data()),
                                           data.size()) == 1;
    api.ERR_clear_error();
    return good ? "" : FormatResourceMessage(TextId::SignatureMismatch);
}

} // namespace kavrin::tls
