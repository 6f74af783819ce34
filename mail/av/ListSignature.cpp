/*
 * Signs the text of a file list and checks such a signature later, leaving the Ed25519 work to the
 * TLS helpers. Signing encodes the raw signature as one Base64 line, and checking decodes it again
 * before the key is applied. Both work on the list's exact bytes, so a list must not be
 * reformatted in between.
 */
#include "mail/av/ListSignature.h"

#include "core/FormatResourceMessage.h"
#include "core/codec/Base64.h"
#include "net/tls/Ed25519Signing.h"

#include <cstdint>
#include <vector>

namespace kavrin::av {

bool SignFileList(const std::string& privatePem, std::string_view list, std::string& signatureText, std::string& error)
{
    std::string signature;
    if (!tls::SignEd25519(privatePem, list, signature, error))
        return false;
    signatureText = CBase64Coding().Encode(signature) + "\n";
    return true;
}

std::string CheckFileListSignature(const std::string& publicPem, std::string_view list, std::string_view signatureText)
{
    std::vector<std::uint8_t> signature;
    if (signatureText.empty())
        return FormatResourceMessage(TextId::NoSignature);
    if (!DecodeBase64(signatureText, signature))
        return FormatResourceMessage(TextId::SignatureNotBase64);
    return tls::CheckEd25519(publicPem, list,
                             std::string_view(reinterpret_cast<const char*>(signature.data()), signature.size()));
}

std::string PublicKeyFileFor(const std::string& privateKeyFile)
{
    const std::string_view suffix = ".key";
    // The name must be longer than the suffix, so a file called just ".key" becomes ".key.pub" and
    // not ".pub".
    if (privateKeyFile.size() > suffix.size() && privateKeyFile.ends_with(suffix))
        return privateKeyFile.substr(0, privateKeyFile.size() - suffix.size()) + ".pub";
    return privateKeyFile + ".pub";
}

} // namespace kavrin::av
