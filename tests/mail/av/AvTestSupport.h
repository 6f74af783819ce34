// What the antivirus tests share: the engine plug-ins as built (and the
// probe program the driver runs on them, named for the driver here), an
// engine folder made from one of them (for libclamav with a signature
// database of the EICAR test string, made here), the file list that
// records a folder as it is, and test mails.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>

namespace kavrin::test {

// The standard antivirus test text (EICAR): harmless, and found by every engine.
inline constexpr const char* kEicar = "X5O!P%@AP[4\\PZX54(P^)7CC)7}$EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*";

[[nodiscard]] std::filesystem::path TestEnginePlugin();
[[nodiscard]] std::filesystem::path ClamavEnginePlugin();
// Two versions of a test engine that stay resident once loaded, as the
// libclamav engine does; each names its EICAR finding after itself
// ("Eicar-Test-Signature-A", "-B").
[[nodiscard]] std::filesystem::path TestEnginePluginA();
[[nodiscard]] std::filesystem::path TestEnginePluginB();
// The name every test engine appends to this file when it is loaded.
inline constexpr const char* kEngineLoadedVariable = "KAVRIN_TEST_ENGINE_LOADED";

// Appends four bytes to `bytes` that give the whole the CRC-32 `crc`: what
// anyone can do to a file that is bound by its CRC alone.
void ForgeCrc32(std::string& bytes, std::uint32_t crc);

// The driver's loaded copy of a plug-in file in the engine folder of base.
[[nodiscard]] std::filesystem::path LoadedCopyOf(const std::filesystem::path& base, const std::string& pluginBytes);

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
