// What the antivirus tests share: the two engine plug-ins as built, an
// engine folder made from one of them (for libclamav with a signature
// database of the EICAR test string, made here), the file list that
// records a folder as it is, and test mails.
#pragma once

#include <ctime>
#include <filesystem>
#include <string>

namespace kavrin::test {

// The standard antivirus test text (EICAR): harmless, and found by every engine.
inline constexpr const char* kEicar = "X5O!P%@AP[4\\PZX54(P^)7CC)7}$EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*";

[[nodiscard]] std::filesystem::path TestEnginePlugin();
[[nodiscard]] std::filesystem::path ClamavEnginePlugin();

// Copies the plug-in into base/AV as the engine file; for the libclamav
// engine also writes AV/db/eicar.ndb with a signature of the EICAR string.
void InstallTestEngine(const std::filesystem::path& base);
void InstallClamavEngine(const std::filesystem::path& base);
// The signature database of the libclamav engine: one body signature
// "Eicar-Test-Signature" of the EICAR string.
void WriteEicarSignature(const std::filesystem::path& file);

// The publisher's key pair of the tests (made once per process), and its
// public key installed in a program folder, where the update looks for it.
[[nodiscard]] const std::string& TestPublisherPrivateKey();
void InstallPublisherKey(const std::filesystem::path& base);
// The signature file text of a list, signed with the test key.
[[nodiscard]] std::string SignedByTestKey(const std::string& list);

// Writes base/chkavlist.xml recording base/AV as it is now, dated `date`.
void RecordFileList(const std::filesystem::path& base, std::time_t date = 1700000000);

// LF text with CR LF line ends.
[[nodiscard]] std::string CrLf(const std::string& text);
// A mail (LF line ends) whose body holds the EICAR string, and a clean one.
[[nodiscard]] std::string EicarMail(const std::string& subject);
[[nodiscard]] std::string CleanMail(const std::string& subject);

// Reads a whole file ("" when missing).
[[nodiscard]] std::string ReadFile(const std::filesystem::path& file);

} // namespace kavrin::test
