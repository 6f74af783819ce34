#include "tests/mail/av/AvTestSupport.h"

#include "mail/av/EngineFileList.h"
#include "mail/av/ListSignature.h"
#include "net/tls/Ed25519Signing.h"

#include <fstream>
#include <iterator>
#include <sstream>

namespace kavrin::test {

namespace fs = std::filesystem;

fs::path TestEnginePlugin() { return fs::path(KAVRIN_BINARY_DIR) / "tests/avengine/eicar/unamscan.so"; }

fs::path ClamavEnginePlugin() { return fs::path(KAVRIN_BINARY_DIR) / "avengine/clamav/unamscan.so"; }

void InstallTestEngine(const fs::path& base)
{
    fs::create_directories(base / "AV");
    fs::copy_file(TestEnginePlugin(), base / "AV/unamscan.so", fs::copy_options::overwrite_existing);
}

void WriteEicarSignature(const fs::path& file)
{
    std::ostringstream hex;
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
    ccXML_Element& folder = list.AddChild(ccXML_Element(av::kEngineFolderName));
    std::uint32_t total = 0;
    av::AddFolderToXmlTree(base.string() + "/", av::kEngineFolderName, folder, total);
    if (!list.Save((base / av::kFileListName).string()))
        throw std::runtime_error("cannot write the file list: " + list.ErrorText());
}

std::string CrLf(const std::string& text)
{
    std::string out;
    for (const char c : text)
        out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}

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
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace kavrin::test
