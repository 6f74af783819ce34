/*
 * Builds what the antivirus tests run against: engine folders under a base folder, a signature
 * database, a signing key and sample mails. A test first installs an engine and makes its own
 * changes to the AV folder, then calls RecordFileList, which records that folder as it stands at
 * that moment, so a later change needs a new call. Signing and the installed public key draw on
 * one key pair, and the CRC helper works on bytes in memory.
 */
#include "tests/mail/av/AvTestSupport.h"

#include "core/codec/Crc32.h"
#include "mail/av/EngineFileList.h"
#include "mail/av/ListSignature.h"
#include "mail/av/LoadedPlugin.h"
#include "net/tls/Ed25519Signing.h"
#include "net/tls/Sha256.h"

#include <fstream>
#include <iterator>
#include <sstream>

namespace kavrin::test {

namespace fs = std::filesystem;

namespace {

// The test programs do not run where the service does: the probe is named.
const bool g_probeNamed = [] {
    // Runs during static initialisation, before any test can start an engine. The final 0 keeps a
    // value already set in the environment, so a caller can name another probe.
    return ::setenv("KAVRIN_AV_PROBE", KAVRIN_BINARY_DIR "/lib/kavrin/KavrinAvProbe", 0) == 0;
}();

} // namespace

fs::path TestEnginePluginA() { return fs::path(KAVRIN_BINARY_DIR) / "tests/avengine/a/unamscan.so"; }

fs::path TestEnginePluginB() { return fs::path(KAVRIN_BINARY_DIR) / "tests/avengine/b/unamscan.so"; }

// Runs the CRC forward over the present bytes, then backward from the wanted end, and joins both
// in the middle. Four bytes are enough because they can replace all 32 bits of the register.
void ForgeCrc32(std::string& bytes, std::uint32_t crc)
{
    std::uint32_t table[256];
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        table[i] = c;
    }
    const std::uint32_t before = kavrin::Crc32Update(
        kavrin::kCrc32Start, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    // Back from the register wanted at the end: each step's table entry is
    // known by its top byte, which no other entry shares.
    std::uint32_t reg = ~crc;
    // Each pass undoes one byte step. The shift in a forward step leaves the top byte zero, so the
    // top byte of the result comes from the table entry alone and identifies it.
    for (int step = 0; step < 4; ++step) {
        std::uint32_t index = 0;
        while ((table[index] >> 24) != (reg >> 24))
            ++index;
        // The low byte is really the index XORed with a message byte not yet known; keeping the
        // index alone postpones that XOR until after the loop.
        reg = ((reg ^ table[index]) << 8) | index;
    }
    reg ^= before;
    // Lowest byte first, the order in which the register takes them in: 0x11223344 is appended as
    // 44 33 22 11.
    for (int i = 0; i < 4; ++i)
        bytes += static_cast<char>((reg >> (8 * i)) & 0xFF);
}

fs::path LoadedCopyOf(const fs::path& base, const std::string& pluginBytes)
{
    // Only computes the path, from a hash of the content; no file is created, so a test can also
    // ask for a copy that should not exist.
    return base / "AV" / av::LoadedPluginName(tls::Sha256Hex(pluginBytes));
}

fs::path TestEnginePlugin() { return fs::path(KAVRIN_BINARY_DIR) / "tests/avengine/eicar/unamscan.so"; }

fs::path ClamavEnginePlugin() { return fs::path(KAVRIN_BINARY_DIR) / "avengine/clamav/unamscan.so"; }

void InstallTestEngine(const fs::path& base)
{
    fs::create_directories(base / "AV");
    // Without overwrite_existing the copy would throw when a test installs a good plug-in over a
    // damaged one.
    fs::copy_file(TestEnginePlugin(), base / "AV/unamscan.so", fs::copy_options::overwrite_existing);
}

void WriteEicarSignature(const fs::path& file)
{
    std::ostringstream hex;
    // Unsigned, so that the shift and the mask give an index from 0 to 15. 'X' is 0x58 and becomes
    // "58".
    for (const unsigned char c : std::string(kEicar)) {
        static const char digits[] = "0123456789abcdef";
        hex << digits[c >> 4] << digits[c & 15];
    }
    std::ofstream(file) << "Eicar-Test-Signature:0:*:" << hex.str() << "\n";
}

void InstallClamavEngine(const fs::path& base)
{
    fs::create_directories(base / "AV/db");
    fs::copy_file(ClamavEnginePlugin(), base / "AV/unamscan.so", fs::copy_options::overwrite_existing);
    WriteEicarSignature(base / "AV/db/eicar.ndb");
}

namespace {

const tls::Ed25519KeyPair& TestKeys()
{
    // If making the pair throws, the static stays uninitialised and the next call tries again.
    static const tls::Ed25519KeyPair keys = [] {
        tls::Ed25519KeyPair made;
        std::string error;
        if (!tls::MakeEd25519KeyPair(made, error))
            throw std::runtime_error("no test key: " + error);
        return made;
    }();
    return keys;
}

} // namespace

const std::string& TestPublisherPrivateKey() { return TestKeys().privatePem; }

void InstallPublisherKey(const fs::path& base)
{
    std::ofstream(base / av::kPublisherKeyName) << TestKeys().publicPem;
}

std::string SignedByTestKey(const std::string& list)
{
    std::string signature;
    std::string error;
    if (!av::SignFileList(TestKeys().privatePem, list, signature, error))
        throw std::runtime_error("cannot sign: " + error);
    return signature;
}

void RecordFileList(const fs::path& base, std::time_t date)
{
    ccXML_Document list(av::kListRoot);
    list.AddChild(ccXML_Element(av::kListDate, date));
    // A reference to the child inside the list, so that the entries added below end up in the
    // document that is saved.
    ccXML_Element& folder = list.AddChild(ccXML_Element(av::kEngineFolderName));
    std::uint32_t total = 0;
    av::AddFolderToXmlTree(base.string() + "/", av::kEngineFolderName, folder, total);
    if (!list.Save((base / av::kFileListName).string()))
        throw std::runtime_error("cannot write the file list: " + list.ErrorText());
}

std::string CrLf(const std::string& text)
{
    std::string out;
    // A CR already present is not looked at: "a\r\n" would become "a\r\r\n", so the input must
    // have plain LF ends.
    for (const char c : text)
        out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}

// The subject also goes into the Message-ID, so it should hold no blanks, and different subjects
// give different IDs.
std::string EicarMail(const std::string& subject)
{
    return "From: sender@example.org\nTo: kollege@firma.test\nSubject: " + subject + "\nMessage-ID: <" + subject +
           "@example.org>\n\nDer Anhang:\n" + kEicar + "\n";
}

std::string CleanMail(const std::string& subject)
{
    return "From: sender@example.org\nTo: kollege@firma.test\nSubject: " + subject + "\nMessage-ID: <" + subject +
           "@example.org>\n\nNichts Besonderes.\n";
}

std::string ReadFile(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    // A file that cannot be opened yields the end iterator at once, hence the same "" as an empty
    // file. Binary mode matters because plug-ins are read here too.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace kavrin::test
