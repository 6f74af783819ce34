// The signature of the engine file list: the publisher signs the exact
// bytes of "chkavlist.xml" with its Ed25519 private key and publishes the
// signature beside it as "chkavlist.xml.sig" (Base64, one line); the
// service takes a list only when the signature checks out against the
// publisher's public key, which the administrator installs in the program
// folder, beside the engine folder, as "avupdate.pub" (PEM). Whoever
// answers the update's HTTP requests can then deliver nothing the
// publisher did not sign: the list names every file with its CRC-32.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kavrin::av {

inline constexpr const char* kListSignatureName = "chkavlist.xml.sig";
inline constexpr const char* kPublisherKeyName = "avupdate.pub";
// The largest signature text the update reads (a signature is 88 characters).
inline constexpr std::size_t kMaxSignatureText = 4096;

// The signature text of a list; false with the reason in `error`.
[[nodiscard]] bool SignFileList(const std::string& privatePem, std::string_view list, std::string& signatureText,
                                std::string& error);
// "" when the signature text is a valid signature of the list by the key;
// else why not.
[[nodiscard]] std::string CheckFileListSignature(const std::string& publicPem, std::string_view list,
                                                 std::string_view signatureText);

// The public key's file beside a private key's: "x.key" -> "x.pub", any
// other name gets ".pub" appended.
[[nodiscard]] std::string PublicKeyFileFor(const std::string& privateKeyFile);

} // namespace kavrin::av
