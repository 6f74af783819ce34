// The publisher: turns an engine folder (the content of "AV") into the
// documents an update host serves to the signature update:
//   <root>/chkavlist.xml         the file list with its "Date", the
//                                CRC-32 of every file and its SHA-256 and
//                                size (the "SHA256" tree)
//   <root>/chkavlist.xml.sig     the list's signature by the publisher's
//                                Ed25519 key (ListSignature.h)
//   <root>/updates/AV/<path>     each file, Base64-encoded
// Every file is written beside its final name and renamed into place, and
// the list comes last (its signature just before it), so a client never
// reads a list that names a file not yet published. A service takes only a
// list dated later than the one it has, so a list is dated at least a
// second after the one it replaces in <root>, however quickly it follows.
// The signature update lower-cases the names it reads
// and takes only plain names, so a folder holding any other name (capitals,
// blanks, ...) is refused before anything is written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

namespace kavrin::av {

struct PublishResult {
    std::size_t files = 0;
    std::uint32_t total = 0;
    std::string error; // empty on success
};

// `privateKeyPem`: the publisher's private key (MakePublisherKeys).
[[nodiscard]] PublishResult PublishEngineFolder(const std::string& engineFolder, const std::string& root,
                                                std::time_t date, const std::string& privateKeyPem);

// Makes a new key pair: the private key into `privateKeyFile` (mode 0600;
// an existing file is never overwritten), the public key into
// PublicKeyFileFor(privateKeyFile). "" on success, else why not.
[[nodiscard]] std::string MakePublisherKeys(const std::string& privateKeyFile);

} // namespace kavrin::av
