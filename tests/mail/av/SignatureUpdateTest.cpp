// The signature update against a local web server (reached as the HTTP
// proxy, the way the update goes through a configured proxy): a fresh
// folder filled, a changed file replaced by a rename, agreeing lists, lists
// that are not complete or not signed by the publisher's key (nothing
// changes), no key installed, names that try to leave the engine folder,
// failed downloads, the bounds of one run, and the update check's intervals.
// And what a man in the middle tries: a plug-in forged to the listed CRC,
// an older list replayed, files that never arrive, a plug-in that cannot
// start; and that after an update the new plug-in is the one that runs.
#include "core/codec/Crc32.h"
#include "core/config/Kavrin_Configuration.h"
#include "core/registry/RegistryValueFunctions.h"
#include "mail/MailContext.h"
#include "mail/av/AntivirusEngine.h"
#include "core/codec/Base64.h"
#include "mail/av/EngineFileList.h"
#include "mail/av/EnginePublisher.h"
#include "mail/av/ListSignature.h"
#include "mail/av/LoadedPlugin.h"
#include "mail/av/SignatureUpdate.h"
#include "mail/av/UpdateCheck.h"
#include "mail/state/MailState.h"
#include "net/tls/Ed25519Signing.h"
#include "net/tls/Sha256.h"
#include "mail/av/PluginTrial.h"
#include "mail/av/SignatureAge.h"
#include "platform/process/RunProgram.h"
#include "platform/pump/Clock.h"
#include "platform/registry/Registry.h"
#include "tests/mail/av/AvTestSupport.h"
#include "tests/support/ResourceText.h"
#include "tests/support/HttpFileServer.h"
#include "tests/support/PeakRss.h"
#include "tests/support/RecordingLog.h"
#include "tests/support/Sanitizers.h"
#include "tests/support/ScriptedLineServer.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

namespace kavrin::test {
namespace {

namespace fs = std::filesystem;

// Every file below a folder with the CRC-32 of its content, by relative path.
std::map<std::string, std::uint32_t> Files(const fs::path& folder)
{
    std::map<std::string, std::uint32_t> files;
    if (!fs::exists(folder))
        return files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file() && !av::IsLoadedPluginName(entry.path().filename().string()))
            (void)CCrc32Static::ComputeFileCrc(entry.path().string(), files[fs::relative(entry.path(), folder).string()]);
    return files;
}

class SignatureUpdateTest : public ::testing::Test {
protected:
    SignatureUpdateTest()
    {
        SetRegistryPath(m_home / "registry.db");
        ::setenv("KAVRIN_AV_UPDATE_HOST", "avupdate.test", 1);
        m_config.ProgramFolder = m_home.path().string() + "/";
        m_config.External_source_IP = "Default";
        m_config.UseHTTPProxy = true;
        m_config.HTTPProxy = "127.0.0.1";
        m_config.HTTPProxyPort = static_cast<int>(m_web.Port());
        fs::copy_file(TestEnginePlugin(), m_engine / "unamscan.so");
        fs::create_directories(m_engine / "db");
        std::ofstream(m_engine / "db/main.sig") << "main signatures\n";
        std::ofstream(m_engine / "db/daily.sig") << "daily signatures, day 1\n";
        Publish();
        InstallPublisherKey(m_home.path());
    }
    ~SignatureUpdateTest() override
    {
        if (HasFailure())
            for (const auto& line : m_log.lines)
                std::printf("log: %s\n", line.c_str());
        ::unsetenv("KAVRIN_AV_UPDATE_HOST");
        ::unsetenv(kEngineLoadedVariable);
        av::SetUpdateBoundsForTests(0, 0);
        SetRegistryPath("");
    }
    void Publish()
    {
        const auto result = av::PublishEngineFolder(m_engine.path().string(), m_site.path().string(), 1700000000,
                                                    TestPublisherPrivateKey());
        ASSERT_EQ(result.error, "");
    }
    bool Update()
    {
        m_log.lines.clear();
        return UpdateAntivirusSignatures(m_config, &m_log, m_version);
    }
    [[nodiscard]] bool Logged(const std::string& line) const
    {
        return std::find(m_log.lines.begin(), m_log.lines.end(), line) != m_log.lines.end();
    }
    [[nodiscard]] std::vector<std::string> LoggedStartingWith(const std::string& prefix) const
    {
        std::vector<std::string> lines;
        for (const auto& line : m_log.lines)
            if (line.starts_with(prefix))
                lines.push_back(line);
        return lines;
    }
    [[nodiscard]] std::string Home(const std::string& name) const { return ReadFile(m_home / name); }
    // The name the engine of the program folder finds in a file holding
    // the EICAR string ("" for none), or why it did not start.
    std::string ScanEicar()
    {
        std::ofstream(m_home / "eicar.msg") << kEicar;
        std::string version;
        if (!StartAntivirusEngine(&m_log, m_config.ProgramFolder, version))
            return "not started: " + AntivirusStartFailure();
        const bool infected = ScanFileWithEngine((m_home / "eicar.msg"));
        (void)UnloadAntivirusEngine();
        const std::string names = Home("scanresultn.txt");
        return infected ? names.substr(0, names.find('\r')) : "";
    }
    // What a site serves, by path, to replay it later as a man in the middle.
    [[nodiscard]] std::map<std::string, std::string> Served() const
    {
        std::map<std::string, std::string> served;
        for (const auto& entry : fs::recursive_directory_iterator(m_site.path()))
            if (entry.is_regular_file())
                served["/" + fs::relative(entry.path(), m_site.path()).string()] =
                    "HTTP/1.0 200 OK\r\n\r\n" + ReadFile(entry.path());
        return served;
    }
    // No stage or temporary files left beside the engine folder (and, once
    // a set was taken, no fetched files either).
    void ExpectNothingStaged(bool setTaken = true) const
    {
        EXPECT_FALSE(fs::exists(m_home / "AV.stage"));
        EXPECT_FALSE(setTaken && fs::exists(m_home / "AV.fetched"));
        for (const auto& entry : fs::directory_iterator(m_home.path()))
            EXPECT_FALSE(entry.path().filename().string().starts_with("avupdate.tmp")) << entry.path();
    }

    TempFolder m_home;     
    TempFolder m_engine; // the engine folder at the update host
    TempFolder m_site;     
    HttpFileServer m_web{m_site.path()};
    Kavrin_Configuration m_config;
    RecordingLog m_log;
    std::string m_version;
};

TEST_F(SignatureUpdateTest, AGoodListFillsAFreshEngineFolder)
{
    EXPECT_TRUE(Update());
    EXPECT_EQ(Files(m_home / "AV"), Files(m_engine.path()));
    EXPECT_EQ(Home("chkavlist.xml"), ReadFile(m_site / "chkavlist.xml"));
    EXPECT_EQ(m_log.lines.front(), "Checking for virus signature updates...\n");
    EXPECT_EQ(LoggedStartingWith("Downloading new AV file "),
              (std::vector<std::string>{"Downloading new AV file AV/unamscan.so",
                                        "Downloading new AV file AV/db/daily.sig",
                                        "Downloading new AV file AV/db/main.sig"}));
    EXPECT_TRUE(LoggedStartingWith("Removing old AV file ").empty());
    EXPECT_TRUE(m_version.starts_with("Antivirus v2, signature date ")) << m_version;
    EXPECT_NE(m_version.find("2023"), std::string::npos) << m_version;
    EXPECT_EQ(m_log.lines.back(), "Now using " + m_version);
    EXPECT_EQ(m_web.Requests(), (std::vector<std::string>{"/chkavlist.xml", "/chkavlist.xml.sig", "/updates/AV/unamscan.so",
                                                         "/updates/AV/db/daily.sig", "/updates/AV/db/main.sig"}));
    // The local list before the update (an empty folder), what came, no stale files.
    EXPECT_NE(Home("org.xml").find("<AV></AV>"), std::string::npos) << Home("org.xml");
    EXPECT_NE(Home("new.xml").find("<daily.sig>"), std::string::npos) << Home("new.xml");
    EXPECT_FALSE(fs::exists(m_home / "del.xml"));
    ExpectNothingStaged();

    // The engine starts on what arrived.
    std::string version;
    EXPECT_TRUE(StartAntivirusEngine(&m_log, m_config.ProgramFolder, version)) << AntivirusStartFailure();
    EXPECT_TRUE(UnloadAntivirusEngine());
}

TEST_F(SignatureUpdateTest, AChangedFileIsReplacedByARenameAndAStaleOneRemoved)
{
    ASSERT_TRUE(Update());
    // The engine may hold the old file open (or mapped) while it is replaced.
    const int old = ::open((m_home / "AV/db/daily.sig").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(old, 0);
    std::ofstream(m_engine / "db/daily.sig") << "daily signatures, day 2 - longer\n";
    fs::remove(m_engine / "db/main.sig");
    Publish();

    EXPECT_TRUE(Update());
    EXPECT_EQ(Files(m_home / "AV"), Files(m_engine.path()));
    EXPECT_EQ(LoggedStartingWith("Removing old AV file "),
              (std::vector<std::string>{"Removing old AV file AV/db/daily.sig", "Removing old AV file AV/db/main.sig"}));
    EXPECT_EQ(LoggedStartingWith("Downloading new AV file "),
              (std::vector<std::string>{"Downloading new AV file AV/db/daily.sig"}));
    EXPECT_NE(Home("del.xml").find("<daily.sig>"), std::string::npos);
    EXPECT_NE(Home("del.xml").find("<main.sig>"), std::string::npos);
    EXPECT_NE(Home("new.xml").find("<daily.sig>"), std::string::npos);
    EXPECT_EQ(Home("new.xml").find("<main.sig>"), std::string::npos);
    char buffer[64] = {};
    EXPECT_GT(::pread(old, buffer, sizeof buffer - 1, 0), 0);
    EXPECT_STREQ(buffer, "daily signatures, day 1\n") << "the old file was never written over";
    ::close(old);
}

TEST_F(SignatureUpdateTest, AgreeingListsChangeNoFile)
{
    ASSERT_TRUE(Update());
    std::ofstream(m_home / "del.xml") << "from an earlier update";
    std::ofstream(m_home / "new.xml") << "from an earlier update";
    const auto requests = m_web.Requests().size();
    EXPECT_TRUE(Update());
    EXPECT_TRUE(LoggedStartingWith("Removing old AV file ").empty());
    EXPECT_TRUE(LoggedStartingWith("Downloading new AV file ").empty());
    EXPECT_EQ(Home("del.xml"), "from an earlier update");
    EXPECT_EQ(Home("new.xml"), "from an earlier update");
    const std::string date = ccXML_Element(av::kListDate, std::time_t{1700000000}).Value;
    EXPECT_EQ(m_log.lines, (std::vector<std::string>{
                               "Checking for virus signature updates...\n",
                               Text(TextId::AvFileListNotNewer, "http://avupdate.test/chkavlist.xml", date, date),
                               "Now using " + m_version}));
    EXPECT_EQ(m_web.Requests().size(), requests + 2) << "the list and its signature, no file";
}

// A genuine list, signed by the publisher, replayed after a newer one was
// taken: the engine is not taken back, and nothing is fetched.
TEST_F(SignatureUpdateTest, AnOlderSignedListChangesNothing)
{
    ASSERT_TRUE(Update());
    const auto older = Served();
    std::ofstream(m_engine / "db/daily.sig") << "daily signatures, day 2\n";
    Publish();
    ASSERT_TRUE(Update());
    const auto installed = Files(m_home / "AV");
    const std::string list = Home("chkavlist.xml");
    ASSERT_EQ(installed, Files(m_engine.path()));

    for (const auto& [path, response] : older)
        m_web.Answer(path, response);
    const auto requests = m_web.Requests().size();
    EXPECT_TRUE(Update());
    EXPECT_TRUE(Logged(Text(TextId::AvFileListNotNewer, "http://avupdate.test/chkavlist.xml",
                            ccXML_Element(av::kListDate, std::time_t{1700000000}).Value,
                            ccXML_Element(av::kListDate, std::time_t{1700000001}).Value)));
    EXPECT_EQ(Files(m_home / "AV"), installed);
    EXPECT_EQ(Home("chkavlist.xml"), list);
    EXPECT_EQ(m_web.Requests().size(), requests + 2);
    EXPECT_EQ(ScanEicar(), "Eicar-Test-Signature");
}

// The publisher's CRC-32 is no proof of anything: a plug-in that carries
// the listed CRC is refused for its SHA-256, and its code never runs, in
// the service or in any process it starts. Nor is a file taken that the
// signed list does not bind by its SHA-256 and size.
TEST_F(SignatureUpdateTest, APluginForgedToTheListedCrcIsRefusedAndNeverRuns)
{
    const fs::path loaded = m_site / "loaded.txt";
    ::setenv(kEngineLoadedVariable, loaded.c_str(), 1);
    std::string genuine = ReadFile(TestEnginePlugin());
    std::string forged = ReadFile(TestEnginePluginB());
    // Trailing bytes do not keep a shared object from loading.
    genuine.resize(std::max(genuine.size(), forged.size()) + 64, '\0');
    forged.resize(genuine.size() - 4, '\0');
    const std::uint32_t listedCrc = ~Crc32Update(kCrc32Start, std::span(reinterpret_cast<const std::uint8_t*>(genuine.data()), genuine.size()));
    ForgeCrc32(forged, listedCrc);
    ASSERT_EQ(~Crc32Update(kCrc32Start, std::span(reinterpret_cast<const std::uint8_t*>(forged.data()), forged.size())),
              listedCrc);
    ASSERT_EQ(forged.size(), genuine.size());
    std::ofstream(m_engine / "unamscan.so", std::ios::binary | std::ios::trunc) << genuine;
    Publish();
    m_web.Answer("/updates/AV/unamscan.so", "HTTP/1.0 200 OK\r\n\r\n" + CBase64Coding().Encode(forged));

    EXPECT_FALSE(Update());
    EXPECT_EQ(LoggedStartingWith("AV/unamscan.so: "),
              (std::vector<std::string>{"AV/unamscan.so: " + Text(TextId::NotTheListedFile)}));
    EXPECT_TRUE(Logged(Text(TextId::AvUpdateNotTaken, ccXML_Element(av::kListDate, std::time_t{1700000001}).Value,
                            Text(TextId::AvSetIncomplete))));
    EXPECT_FALSE(fs::exists(m_home / "AV/unamscan.so"));
    EXPECT_FALSE(fs::exists(m_home / "chkavlist.xml"));
    EXPECT_FALSE(fs::exists(loaded)) << ReadFile(loaded);
    ExpectNothingStaged(false);

    // The genuine list with the plug-in's SHA-256 taken out, signed anew.
    m_web.ClearAnswers();
    std::string list = ReadFile(m_site / "chkavlist.xml");
    const auto entry = list.find("<unamscan.so>" + tls::Sha256Hex(genuine));
    ASSERT_NE(entry, std::string::npos) << list;
    list.erase(list.rfind('\n', entry) + 1, list.find('\n', entry) - list.rfind('\n', entry));
    m_web.Answer("/chkavlist.xml", "HTTP/1.0 200 OK\r\n\r\n" + list);
    m_web.Answer("/chkavlist.xml.sig", "HTTP/1.0 200 OK\r\n\r\n" + SignedByTestKey(list));
    const auto requests = m_web.Requests().size();
    EXPECT_FALSE(Update());
    EXPECT_TRUE(Logged(Text(TextId::AvFileNotBound, "AV/unamscan.so")));
    EXPECT_EQ(m_web.Requests().size(), requests + 2) << "no file is fetched for such a list";
    EXPECT_FALSE(fs::exists(m_home / "AV/unamscan.so"));

    // The genuine plug-in, as published, is taken.
    m_web.ClearAnswers();
    EXPECT_TRUE(Update());
    EXPECT_EQ(ReadFile(m_home / "AV/unamscan.so"), genuine);
    EXPECT_EQ(ScanEicar(), "Eicar-Test-Signature");
    EXPECT_EQ(ReadFile(loaded).find("Eicar-Test-Signature-B"), std::string::npos);
}

// A new set replaces the engine only whole and working: files that do not
// arrive, or a plug-in that does not pass its trial, leave the engine that
// ran before in place and scanning. What did arrive is kept for the next
// run.
TEST_F(SignatureUpdateTest, ANewSetIsTakenOnlyWholeAndWorking)
{
    ASSERT_TRUE(Update());
    const auto before = Files(m_home / "AV");
    const std::string list = Home("chkavlist.xml");
    const std::string version = m_version;
    ASSERT_EQ(ScanEicar(), "Eicar-Test-Signature");
    const std::string date = ccXML_Element(av::kListDate, std::time_t{1700000001}).Value;
    const auto expectOldEngine = [&](const char* what) {
        EXPECT_EQ(Files(m_home / "AV"), before) << what;
        EXPECT_EQ(Home("chkavlist.xml"), list) << what;
        EXPECT_EQ(m_log.lines.back(), "Now using " + version) << what;
        EXPECT_EQ(ScanEicar(), "Eicar-Test-Signature") << what;
        EXPECT_TRUE(LoggedStartingWith("Removing old AV file ").empty()) << what;
        ExpectNothingStaged(false);
    };

    // A new database that arrives, and one that answers 404.
    std::ofstream(m_engine / "db/daily.sig") << "daily signatures, day 2\n";
    std::ofstream(m_engine / "db/extra.sig") << "extra signatures\n";
    Publish();
    m_web.Answer("/updates/AV/db/extra.sig", "HTTP/1.0 404 Not Found\r\n\r\n");
    EXPECT_FALSE(Update());
    EXPECT_TRUE(Logged("AV/db/extra.sig: " + Text(TextId::HttpStatusNotOk, "404 Not Found")));
    EXPECT_TRUE(Logged(Text(TextId::AvUpdateNotTaken, date, Text(TextId::AvSetIncomplete))));
    expectOldEngine("404");

    // A plug-in cut short (as a broken publish leaves it): it fails its
    // trial in the probe, on the file that would have been loaded.
    m_web.ClearAnswers();
    const std::string cut = ReadFile(TestEnginePlugin()).substr(0, 4096);
    std::ofstream(m_engine / "unamscan.so", std::ios::binary | std::ios::trunc) << cut;
    Publish();
    const std::string trial = m_home.path().string() + "/AV.stage/" + av::LoadedPluginName(tls::Sha256Hex(cut));
    EXPECT_FALSE(Update());
    const auto refused = LoggedStartingWith("Das Antivirus Plug-in wird nicht benutzt: das Plug-in " + trial +
                                            " bestand seinen Probestart nicht: ");
    EXPECT_EQ(refused.size(), 1u);
    EXPECT_EQ(LoggedStartingWith(TextStart(TextId::AvUpdateNotTaken)).size(), 1u);
    // The database that arrived in the run before was kept for this one.
    EXPECT_EQ(LoggedStartingWith("Downloading new AV file "),
              (std::vector<std::string>{"Downloading new AV file AV/unamscan.so",
                                        "Downloading new AV file AV/db/extra.sig"}));
    expectOldEngine("trial");

    // The plug-in mended: the set is taken, the old files go last.
    fs::copy_file(TestEnginePlugin(), m_engine / "unamscan.so", fs::copy_options::overwrite_existing);
    Publish();
    EXPECT_TRUE(Update());
    EXPECT_EQ(Files(m_home / "AV"), Files(m_engine.path()));
    EXPECT_EQ(LoggedStartingWith("Removing old AV file "),
              (std::vector<std::string>{"Removing old AV file AV/db/daily.sig"}));
    EXPECT_EQ(ScanEicar(), "Eicar-Test-Signature");
    ExpectNothingStaged();
}

// Two versions of a plug-in that stays resident once loaded, like the
// libclamav engine: after the update from A to B, B is what scans, and the
// log names the list that B came with.
TEST_F(SignatureUpdateTest, AfterAnUpdateFromPluginAToBItIsBThatRuns)
{
    fs::copy_file(TestEnginePluginA(), m_engine / "unamscan.so", fs::copy_options::overwrite_existing);
    Publish();
    ASSERT_TRUE(Update());
    const std::string versionA = m_version;
    EXPECT_EQ(ScanEicar(), "Eicar-Test-Signature-A");

    fs::copy_file(TestEnginePluginB(), m_engine / "unamscan.so", fs::copy_options::overwrite_existing);
    Publish();
    ASSERT_TRUE(Update());
    EXPECT_NE(m_version, versionA);
    std::string expected;
    const std::time_t dateB = 1700000002;
    {
        std::tm local{};
        ::localtime_r(&dateB, &local);
        char text[128];
        std::strftime(text, sizeof text, "%c", &local);
        expected = std::string("Antivirus v2, signature date ") + text + "\n";
    }
    EXPECT_EQ(m_version, expected);
    EXPECT_EQ(m_log.lines.back(), "Now using " + expected);
    EXPECT_EQ(ScanEicar(), "Eicar-Test-Signature-B");
    EXPECT_EQ(ScanEicar(), "Eicar-Test-Signature-B") << "and stays";
}

TEST_F(SignatureUpdateTest, AnythingButACompleteSignedListChangesNothing)
{
    ASSERT_TRUE(Update());
    std::ofstream(m_home / "AV/local-only.dat") << "kept";
    // The engine folder and the lists the update keeps ("org.xml" is only
    // the record of the folder before the update began).
    const auto kept = [this] {
        auto files = Files(m_home / "AV");
        for (const char* name : {"chkavlist.xml", "del.xml", "new.xml"})
            files[name] = static_cast<std::uint32_t>(std::hash<std::string>()(Home(name)));
        return files;
    };
    const auto before = kept();
    const std::string list = ReadFile(m_site / "chkavlist.xml");
    const std::string signature = ReadFile(m_site / "chkavlist.xml.sig");
    // The same list naming another plug-in, as a man in the middle would send it.
    std::string forged = list;
    const auto value = forged.find("<unamscan.so>") + std::string("<unamscan.so>").size();
    forged.replace(value, forged.find('<', value) - value, "12345");
    tls::Ed25519KeyPair stranger;
    std::string error;
    ASSERT_TRUE(tls::MakeEd25519KeyPair(stranger, error)) << error;
    std::string strangerSignature;
    ASSERT_TRUE(av::SignFileList(stranger.privatePem, forged, strangerSignature, error)) << error;
    const std::string html = "<html><head><title>Wartung</title></head><body>Bald wieder da</body></html>\r\n";
    const std::string otherRoot = "<Other_Files>\r\n  <AV>\r\n  </AV>\r\n</Other_Files>\r\n";
    const std::string withoutAv = "<Kavrin_AV_Files>\r\n  <Date>23_11_14_22_13_20</Date>\r\n</Kavrin_AV_Files>\r\n";
    // Without a date a list cannot be told from an older one.
    std::string undated = list;
    undated.erase(undated.find("  <Date>"), undated.find("\n", undated.find("  <Date>")) + 1 - undated.find("  <Date>"));

    const std::string ok = "HTTP/1.0 200 OK\r\n\r\n";
    const std::string notFound = "HTTP/1.0 404 Not Found\r\n\r\n<html><body>Not Found</body></html>\r\n";
    const std::string url = "http://avupdate.test/chkavlist.xml";
    const std::string mismatch = Text(TextId::AvFileListNotSigned, url, Text(TextId::SignatureMismatch));
    const std::string notAList = TextStart(TextId::AvFileListIncomplete, url);
    struct Case {
        const char* what;
        std::string list;
        std::string signature;
        std::string logged; // the line, or its start where a parser's reason follows
    } cases[] = {
        {"404 page", notFound, ok + signature, Text(TextId::AvFileListNotFetched, url, Text(TextId::HttpStatusNotOk, "404 Not Found"))},
        {"unsigned", ok + list, notFound,
         Text(TextId::AvFileListNotSigned, url, Text(TextId::AvSignatureNotFetched) + Text(TextId::HttpStatusNotOk, "404 Not Found"))},
        {"forged", ok + forged, ok + signature, mismatch},
        {"forged, signed by another key", ok + forged, ok + strangerSignature, mismatch},
        {"cut list", ok + list.substr(0, list.size() / 2), ok + signature, mismatch},
        {"empty answer", ok, ok + signature, mismatch},
        {"signature cut", ok + list, ok + signature.substr(0, 41),
         Text(TextId::AvFileListNotSigned, url, Text(TextId::SignatureNotBase64))},
        {"HTML page, signed", ok + html, ok + SignedByTestKey(html), notAList},
        {"another root, signed", ok + otherRoot, ok + SignedByTestKey(otherRoot), notAList},
        {"root without AV, signed", ok + withoutAv, ok + SignedByTestKey(withoutAv),
         Text(TextId::AvFileListIncomplete, url, Text(TextId::AvFileListLacksElement, "Kavrin_AV_Files", "AV"))},
        {"undated, signed", ok + undated, ok + SignedByTestKey(undated),
         Text(TextId::AvFileListIncomplete, url, Text(TextId::AvFileListLacksElement, "Kavrin_AV_Files", "Date"))},
    };
    // What follows the reason in each of these lines: nothing was changed.
    const std::string unchanged =
        Text(TextId::AvFileListNotFetched, url, "").substr(TextStart(TextId::AvFileListNotFetched, url).size());
    for (const Case& c : cases) {
        m_web.Answer("/chkavlist.xml", c.list);
        m_web.Answer("/chkavlist.xml.sig", c.signature);
        EXPECT_FALSE(Update()) << c.what;
        EXPECT_EQ(kept(), before) << c.what;
        const auto lines = LoggedStartingWith(c.logged);
        ASSERT_EQ(lines.size(), 1u) << c.what;
        EXPECT_TRUE(lines[0].ends_with(unchanged)) << lines[0];
        EXPECT_TRUE(LoggedStartingWith("Downloading new AV file ").empty()) << c.what;
    }
    m_web.ClearAnswers();

    // Nobody answers at all.
    m_config.HTTPProxyPort = 1;
    EXPECT_FALSE(Update());
    EXPECT_EQ(kept(), before);
    EXPECT_EQ(LoggedStartingWith(TextStart(TextId::AvFileListNotFetched, url)).size(), 1u);
}

TEST_F(SignatureUpdateTest, WithoutThePublishersKeyNothingIsFetchedAndThatIsSaidOnce)
{
    ASSERT_TRUE(Update());
    const auto before = Files(m_home / "AV");
    fs::remove(m_home / "avupdate.pub");
    std::ofstream(m_engine / "db/daily.sig") << "daily signatures, day 2\n";
    Publish();
    const auto requests = m_web.Requests().size();

    const std::string notice = Text(TextId::AvPublisherKeyMissing, m_home / "avupdate.pub");
    EXPECT_FALSE(Update());
    EXPECT_TRUE(Logged(notice));
    EXPECT_FALSE(Update());
    EXPECT_FALSE(Logged(notice)) << "once, not every cycle";
    EXPECT_EQ(m_web.Requests().size(), requests);
    EXPECT_EQ(Files(m_home / "AV"), before);

    InstallPublisherKey(m_home.path());
    EXPECT_TRUE(Update());
    EXPECT_EQ(Files(m_home / "AV"), Files(m_engine.path()));
}

TEST_F(SignatureUpdateTest, OneRunIsBoundedInTimeAndBytes)
{
    // A host that drips its answer: the run ends at its time bound.
    av::SetUpdateBoundsForTests(1500, 0);
    ScriptedLineServer dripping(ScriptedLineServer::Script()
                                    .ReadUntil("\r\n\r\n")
                                    .Send("HTTP/1.0 200 OK\r\n\r\n<Kavrin_AV_Files>\r\n")
                                    .SendEvery("  <x>1</x>\r\n", 50));
    m_config.HTTPProxyPort = static_cast<int>(dripping.Port());
    const auto start = NowMs();
    EXPECT_FALSE(Update());
    EXPECT_LT(NowMs() - start, 1500 + 5000);
    EXPECT_EQ(LoggedStartingWith(Text(TextId::AvFileListNotFetched, "http://avupdate.test/chkavlist.xml",
                                      Text(TextId::DownloadIncompleteAfter, 1)))
                  .size(),
              1u);
    EXPECT_FALSE(fs::exists(m_home / "AV/unamscan.so"));
    dripping.Stop();

    // Too few bytes for every file: what arrived is kept, the rest comes
    // with the next run.
    m_config.HTTPProxyPort = static_cast<int>(m_web.Port());
    av::SetUpdateBoundsForTests(0, ReadFile(m_site / "chkavlist.xml").size() + 200);
    EXPECT_FALSE(Update());
    EXPECT_EQ(LoggedStartingWith(TextStart(TextId::AvUpdateBoundsReached)).size(), 1u);
    EXPECT_FALSE(fs::exists(m_home / "AV/unamscan.so"));
    for (const auto& entry : fs::directory_iterator(m_home.path()))
        EXPECT_FALSE(entry.path().filename().string().starts_with("avupdate.tmp")) << entry.path();
    av::SetUpdateBoundsForTests(0, 0);
    EXPECT_TRUE(Update());
    EXPECT_EQ(Files(m_home / "AV"), Files(m_engine.path()));
}

TEST_F(SignatureUpdateTest, EndlessDocumentsCostBoundedMemoryAndLeaveNothingBehind)
{
    using Script = ScriptedLineServer::Script;
    const std::string ok = "HTTP/1.0 200 OK\r\n\r\n";
    const auto answer = [&](const std::string& body) {
        return Script().ReadUntil("\r\n\r\n").Send(ok + body).Close();
    };
    const auto endless = [&](const std::string& line) {
        return Script().ReadUntil("\r\n\r\n").Send(ok).SendEndlessly(line);
    };
    ScriptedLineServer::Options options;
    options.drainAfterScript = false;
    av::SetUpdateBoundsForTests(0, 100u << 20);
    ResetPeakRss();

    // A list without end.
    {
        ScriptedLineServer host({endless("  <x>" + std::string(1000, '1') + "</x>\r\n")}, options);
        m_config.HTTPProxyPort = static_cast<int>(host.Port());
        EXPECT_FALSE(Update());
        EXPECT_EQ(LoggedStartingWith(Text(TextId::AvFileListNotFetched, "http://avupdate.test/chkavlist.xml",
                                          Text(TextId::DownloadTooLarge, 4194304)))
                      .size(),
                  1u);
    }
    // A plug-in without end: decoded into its temporary file as it comes,
    // until it outgrows its listed size; the file is removed.
    {
        const std::string base64Line = std::string(76, 'Q') + "\r\n";
        ScriptedLineServer host({answer(ReadFile(m_site / "chkavlist.xml")), answer(ReadFile(m_site / "chkavlist.xml.sig")),
                                 endless(base64Line), endless(base64Line)},
                                options);
        m_config.HTTPProxyPort = static_cast<int>(host.Port());
        EXPECT_FALSE(Update());
        // Cut off once it outgrows the size the list gives it, long before
        // the run's bound.
        EXPECT_EQ(LoggedStartingWith("AV/unamscan.so: "),
                  (std::vector<std::string>{"AV/unamscan.so: " + Text(TextId::NotTheListedFile)}));
        EXPECT_FALSE(fs::exists(m_home / "AV/unamscan.so"));
        for (const auto& entry : fs::directory_iterator(m_home.path()))
            EXPECT_FALSE(entry.path().filename().string().starts_with("avupdate.tmp")) << entry.path();
    }
    // The sanitizer build's red zones and quarantine make the figure meaningless.
    if (!kSanitizerBuild) {
        EXPECT_LT(PeakRssKb(), 64 * 1024) << "peak RSS in KB";
    }
}

TEST_F(SignatureUpdateTest, NamesThatTryToLeaveTheEngineFolderAreSkipped)
{
    // Written by hand: names no publisher would write.
    const std::string list = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n"
                             "<Kavrin_AV_Files>\r\n  <AV>\r\n"
                             "    <..>5</..>\r\n"
                             "    <../../escape.so>5</../../escape.so>\r\n"
                             "    <db/../../../escape2>5</db/../../../escape2>\r\n"
                             "    <a b>5</a b>\r\n"
                             "    <..>\r\n      <escape3>5</escape3>\r\n    </..>\r\n"
                             "    <good.sig>" + std::to_string(static_cast<std::int32_t>(0x4a17b156)) + "</good.sig>\r\n"
                             "  </AV>\r\n  <Date>23_11_14_22_13_20</Date>\r\n</Kavrin_AV_Files>\r\n";
    m_web.Answer("/chkavlist.xml", "HTTP/1.0 200 OK\r\n\r\n" + list);
    m_web.Answer("/chkavlist.xml.sig", "HTTP/1.0 200 OK\r\n\r\n" + SignedByTestKey(list));

    EXPECT_FALSE(Update()) << "such a list is not taken";
    EXPECT_TRUE(Logged("Antivirus Dateiname \"..\" in AV übersprungen: kein einfacher Name"));
    EXPECT_TRUE(Logged("Antivirus Dateiname \"../../escape.so\" in AV übersprungen: kein einfacher Name"));
    EXPECT_TRUE(Logged("Antivirus Dateiname \"db/../../../escape2\" in AV übersprungen: kein einfacher Name"));
    EXPECT_TRUE(Logged("Antivirus Dateiname \"a b\" in AV übersprungen: kein einfacher Name"));
    // Not bound by a SHA-256 either.
    EXPECT_TRUE(Logged(Text(TextId::AvFileNotBound, "AV/good.sig")));
    EXPECT_TRUE(LoggedStartingWith("Downloading new AV file ").empty());
    EXPECT_EQ(m_web.Requests(), (std::vector<std::string>{"/chkavlist.xml", "/chkavlist.xml.sig"}));
    EXPECT_FALSE(fs::exists(m_home / "escape.so"));
    EXPECT_FALSE(fs::exists(m_home.path().parent_path() / "escape.so"));
    EXPECT_FALSE(fs::exists(m_home / "escape3"));
}

TEST_F(SignatureUpdateTest, AFileThatDoesNotArriveWholeIsRetriedLater)
{
    const std::string daily = ReadFile(m_site / "updates/AV/db/daily.sig");
    struct Case {
        const char* what;
        std::string response;
        std::string reason;
    } cases[] = {
        {"404", "HTTP/1.0 404 Not Found\r\n\r\nNot Found\r\n", Text(TextId::HttpStatusNotOk, "404 Not Found")},
        {"not Base64", "HTTP/1.0 200 OK\r\n\r\n<html>oops</html>\r\n", Text(TextId::NotBase64)},
        {"cut", "HTTP/1.0 200 OK\r\n\r\n" + daily.substr(0, 8), Text(TextId::NotTheListedFile)},
        {"other content", "HTTP/1.0 200 OK\r\n\r\nb3RoZXIgY29udGVudA==\r\n", Text(TextId::NotTheListedFile)},
    };
    for (const Case& c : cases) {
        fs::remove_all(m_home / "AV");
        m_web.Answer("/updates/AV/db/daily.sig", c.response);
        const auto earlier = m_web.Requests();
        EXPECT_FALSE(Update()) << c.what;
        EXPECT_EQ(std::count(m_log.lines.begin(), m_log.lines.end(), "failed - retrying later"), 1) << c.what;
        EXPECT_EQ(LoggedStartingWith("AV/db/daily.sig: " + c.reason).size(), 1u) << c.what;
        // Nothing of a set that did not arrive whole is used.
        EXPECT_FALSE(fs::exists(m_home / "AV/db/daily.sig")) << c.what;
        EXPECT_FALSE(fs::exists(m_home / "AV/db/main.sig")) << c.what;
        const auto requests = m_web.Requests();
        EXPECT_EQ(std::count(requests.begin() + static_cast<std::ptrdiff_t>(earlier.size()), requests.end(),
                             "/updates/AV/db/daily.sig"),
                  2)
            << "two attempts";
        m_web.ClearAnswers();
        ASSERT_TRUE(Update());
    }
}

// The service killed at any file step of an update from plug-in A with
// its databases to plug-in B with others (before the step, or right
// after it), on a file system with an exchange of names and on one
// without: the next start, with no update host, runs an engine every time,
// the one whose list is installed, and nothing of the cut-off run is left.
TEST_F(SignatureUpdateTest, ACrashAtAnyFileStepOfAnUpdateLeavesAnEngineThatStarts)
{
    // The seam replaces the C library's file calls by a preloaded library;
    // the sanitizer's runtime replaces them too, and both in one process
    // end in the runtime's own start. The normal build runs every step.
    if (kavrin::test::kSanitizerBuild)
        GTEST_SKIP() << "the crash seam and the sanitizer runtime both take over the file calls";
    fs::copy_file(TestEnginePluginA(), m_engine / "unamscan.so", fs::copy_options::overwrite_existing);
    Publish();
    ASSERT_TRUE(Update());
    ASSERT_EQ(ScanEicar(), "Eicar-Test-Signature-A");
    const std::string listA = Home("chkavlist.xml");
    const std::string pluginA = ReadFile(TestEnginePluginA());
    fs::copy_file(TestEnginePluginB(), m_engine / "unamscan.so", fs::copy_options::overwrite_existing);
    std::ofstream(m_engine / "db/daily.sig") << "daily signatures, day 2\n";
    fs::remove(m_engine / "db/main.sig");
    std::ofstream(m_engine / "db/extra.sig") << "extra signatures\n";
    Publish();
    const std::string listB = ReadFile(m_site / "chkavlist.xml");
    std::ofstream(m_home / "eicar.msg") << kEicar;

    const std::string program = KAVRIN_BINARY_DIR "/tests/avcrash/AvEngineOnce";
    const std::string port = std::to_string(m_web.Port());
    // What one crash left, and what the start after it did.
    struct Outcome {
        std::string point;
        ProgramRun update;
        ProgramRun start;
        bool apart = false; // the engine folder and the list apart after the crash
        std::string list;
        std::vector<std::string> leftovers;
    };
    const auto crashAt = [&](int step, bool after, const char* exchange) {
        Outcome outcome;
        outcome.point = std::to_string(step) + (after ? " after" : " before");
        TempFolder home;
        TempFolder registry;
        fs::copy(m_home.path(), home.path(), fs::copy_options::recursive);
        outcome.update = RunProgram(program, {"crash", std::to_string(step), after ? "after" : "before", exchange,
                                              home.path().string(), port, registry / "update.db"},
                                    120000);
        outcome.apart = ReadFile(home / "chkavlist.xml") == listA && ReadFile(home / "AV/unamscan.so") != pluginA;
        outcome.start = RunProgram(program, {"start", home.path().string(), registry / "start.db"}, 120000);
        outcome.list = ReadFile(home / "chkavlist.xml");
        for (const fs::path& folder : {home.path(), home.path() / "AV"})
            for (const auto& entry : fs::directory_iterator(folder)) {
                const std::string name = entry.path().filename().string();
                if (name == "AV.stage" || name == "AV.old" || name.starts_with("avupdate.tmp") ||
                    name.find(".new-") != std::string::npos)
                    outcome.leftovers.push_back(name);
            }
        return outcome;
    };
    for (const char* exchange : {"exchange", "no-exchange"}) {
        SCOPED_TRACE(exchange);
        const ProgramRun counted = crashAt(0, false, exchange).update;
        const auto stepsAt = counted.errors.rfind("file steps: ");
        ASSERT_NE(stepsAt, std::string::npos) << counted.errors;
        const int steps = std::stoi(counted.errors.substr(stepsAt + 12));
        EXPECT_GT(steps, 20) << "the file steps of an update were seen";

        // Every step, before and after, by a few workers at a time.
        std::vector<Outcome> outcomes(static_cast<std::size_t>(steps) * 2);
        std::atomic<std::size_t> next{0};
        std::vector<std::thread> workers;
        for (int worker = 0; worker < 3; ++worker)
            workers.emplace_back([&] {
                for (std::size_t i = next++; i < outcomes.size(); i = next++)
                    outcomes[i] = crashAt(static_cast<int>(i / 2) + 1, i % 2 == 1, exchange);
            });
        for (std::thread& worker : workers)
            worker.join();

        std::map<std::string, int> engines; // which engine ran after the crashes
        int apart = 0;
        for (const Outcome& o : outcomes) {
            EXPECT_EQ(o.update.exitCode, 86) << o.point << "\n" << o.update.output;
            EXPECT_EQ(o.start.exitCode, 0) << o.point << "\n" << o.update.output << o.start.output;
            if (o.start.output.find("found Eicar-Test-Signature-A\n") != std::string::npos)
                EXPECT_EQ(o.list, listA) << o.point;
            else if (o.start.output.find("found Eicar-Test-Signature-B\n") != std::string::npos)
                EXPECT_EQ(o.list, listB) << o.point;
            else
                ADD_FAILURE() << o.point << "\n" << o.start.output;
            EXPECT_TRUE(o.leftovers.empty()) << o.point << ": " << o.leftovers.front();
            ++engines[o.list == listB ? "B" : "A"];
            apart += o.apart ? 1 : 0;
        }
        EXPECT_GT(engines["A"], 0);
        EXPECT_GT(engines["B"], 0);
        EXPECT_GT(apart, 0) << "some crash fell inside the swap";
        std::printf("%s: %d file steps, %d crashes left the folder and the list apart\n", exchange, steps, apart);
    }
}

// A signed list dated ahead of this machine's clock is not taken, nor does
// one taken by an earlier build keep out the genuine lists; a list a month
// old is taken (there is none newer) and the cycle says how old it is,
// once a day.
TEST_F(SignatureUpdateTest, ListsFromTheFutureAreRefusedAndOldSignaturesAreSaid)
{
    const std::time_t now = std::time(nullptr);
    const std::string url = "http://avupdate.test/chkavlist.xml";
    const auto publishDated = [&](std::time_t date) {
        fs::remove(m_site / "chkavlist.xml");
        const auto result = av::PublishEngineFolder(m_engine.path().string(), m_site.path().string(), date,
                                                    TestPublisherPrivateKey());
        ASSERT_EQ(result.error, "");
    };
    const std::time_t y2099 = 4070908800; // 1 January 2099
    for (const std::time_t date : {now + 3 * 86400, y2099}) {
        publishDated(date);
        EXPECT_FALSE(Update());
        EXPECT_EQ(LoggedStartingWith(TextStart(TextId::AvFileListAhead, url, av::DateForLog(date))).size(), 1u)
            << date;
        EXPECT_FALSE(fs::exists(m_home / "chkavlist.xml"));
        EXPECT_TRUE(LoggedStartingWith("Downloading new AV file ").empty());
    }
    // Within a day of the clock, the clocks may differ.
    publishDated(now + 23 * 3600);
    EXPECT_TRUE(Update());
    EXPECT_EQ(ScanEicar(), "Eicar-Test-Signature");

    // The 2099 list as a build before this one took it: the next genuine
    // list is taken all the same.
    publishDated(y2099);
    const std::string future = ReadFile(m_site / "chkavlist.xml");
    fs::copy_file(m_site / "chkavlist.xml", m_home / "chkavlist.xml", fs::copy_options::overwrite_existing);
    std::ofstream(m_engine / "db/daily.sig") << "daily signatures, day 2\n";
    publishDated(now);
    EXPECT_TRUE(Update());
    EXPECT_EQ(LoggedStartingWith(TextStart(TextId::AvInstalledListAhead, av::DateForLog(y2099))).size(), 1u);
    EXPECT_EQ(Home("chkavlist.xml"), ReadFile(m_site / "chkavlist.xml"));
    EXPECT_NE(Home("chkavlist.xml"), future);
    EXPECT_EQ(Files(m_home / "AV"), Files(m_engine.path()));

    // A month old: taken on a fresh folder, and said by every cycle's
    // update step, once a day.
    fs::remove_all(m_home / "AV");
    fs::remove(m_home / "chkavlist.xml");
    const std::time_t monthOld = now - 30 * 86400 - 3600;
    publishDated(monthOld);
    EXPECT_TRUE(Update());
    MailState state;
    std::time_t lastUpdate = now;
    const auto cycle = [&](std::time_t at) {
        m_log.lines.clear();
        const MailContext mail{m_config, state, MailLog(&m_log, m_config)};
        av::CheckAntivirusUpdate(mail, CycleKind::WithFetch, {&m_version, &lastUpdate}, at);
        return LoggedStartingWith(TextStart(TextId::AvSignaturesOutdated));
    };
    const std::string dated = av::DateForLog(monthOld);
    EXPECT_EQ(cycle(now), (std::vector<std::string>{Text(TextId::AvSignaturesOutdated, dated, 30)}));
    EXPECT_TRUE(cycle(now + 600).empty()) << "once a day";
    EXPECT_EQ(cycle(now + 86400 + 600), (std::vector<std::string>{Text(TextId::AvSignaturesOutdated, dated, 31)}));
    // Fresh signatures are not warned about.
    publishDated(now);
    EXPECT_TRUE(Update());
    EXPECT_TRUE(cycle(now + 2 * 86400 + 1200).empty());
}

// A plug-in that keeps failing its trial while the host ships new
// databases every day: the files fetched wait only for the newest list's
// set, not for every list's.
TEST_F(SignatureUpdateTest, FailedRunsKeepOnlyTheNewestListsFetchedFiles)
{
    ASSERT_TRUE(Update());
    const std::string cut = ReadFile(TestEnginePlugin()).substr(0, 4096);
    std::ofstream(m_engine / "unamscan.so", std::ios::binary | std::ios::trunc) << cut;
    std::string daily;
    for (int day = 2; day <= 6; ++day) {
        daily = "daily signatures, day " + std::to_string(day) + "\n";
        std::ofstream(m_engine / "db/daily.sig", std::ios::trunc) << daily;
        Publish();
        EXPECT_FALSE(Update()) << day;
        EXPECT_EQ(LoggedStartingWith(TextStart(TextId::AvUpdateNotTaken)).size(), 1u) << day;
    }
    std::set<std::string> fetched;
    for (const auto& entry : fs::directory_iterator(m_home / "AV.fetched"))
        fetched.insert(entry.path().filename().string());
    EXPECT_EQ(fetched, (std::set<std::string>{tls::Sha256Hex(cut), tls::Sha256Hex(daily)}));
    EXPECT_EQ(ScanEicar(), "Eicar-Test-Signature") << "the engine before is still in use";

    // Once a set is taken, none is kept.
    fs::copy_file(TestEnginePlugin(), m_engine / "unamscan.so", fs::copy_options::overwrite_existing);
    Publish();
    ASSERT_TRUE(Update());
    EXPECT_FALSE(fs::exists(m_home / "AV.fetched"));
}

// Two versions of a plug-in that stays resident with a large engine (the
// test engines keep 16 MB as their "compiled signatures"): at each change
// of version the one that ran before gives its engine back before the new
// one starts, so three changes cost the memory of one engine, not of each.
TEST_F(SignatureUpdateTest, APluginVersionReleasesItsEngineBeforeTheNextStarts)
{
    const fs::path record = m_site / "loaded.txt";
    ::setenv(kEngineLoadedVariable, record.c_str(), 1);
    const auto rssKb = [] {
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);)
            if (line.starts_with("VmRSS:"))
                return std::stol(line.substr(6));
        return -1L;
    };
    const auto released = [&] {
        std::vector<std::string> lines;
        std::istringstream text(ReadFile(record));
        for (std::string line; std::getline(text, line);)
            if (line.ends_with(" released"))
                lines.push_back(line);
        return lines;
    };
    std::vector<long> rss;
    const fs::path versions[] = {TestEnginePluginA(), TestEnginePluginB(), TestEnginePluginA(), TestEnginePluginB()};
    for (const fs::path& version : versions) {
        fs::copy_file(version, m_engine / "unamscan.so", fs::copy_options::overwrite_existing);
        Publish();
        ASSERT_TRUE(Update());
        EXPECT_EQ(ScanEicar(), version == TestEnginePluginA() ? "Eicar-Test-Signature-A" : "Eicar-Test-Signature-B");
        rss.push_back(rssKb());
    }
    ::unsetenv(kEngineLoadedVariable);
    EXPECT_EQ(released(), (std::vector<std::string>{"Eicar-Test-Signature-A released", "Eicar-Test-Signature-B released",
                                                    "Eicar-Test-Signature-A released"}));
    std::printf("RSS in KB with A %ld, then B %ld, A %ld, B %ld\n", rss[0], rss[1], rss[2], rss[3]);
    // Measured from the first version on: whatever an earlier test left
    // resident gave its engine back when A started.
    if (!kSanitizerBuild) {
        for (std::size_t i = 1; i < rss.size(); ++i)
            EXPECT_LT(rss[i] - rss[0], 8 * 1024) << "after change " << i;
    }
}

// The update check of a cycle: when it runs, and what it records.
class UpdateCheckTest : public SignatureUpdateTest {
protected:
    // Runs the check at `now`; whether an update ran.
    bool Check(CycleKind kind, std::time_t now)
    {
        m_log.lines.clear();
        const MailContext mail{m_config, m_state, MailLog(&m_log, m_config)};
        av::CheckAntivirusUpdate(mail, kind, {&m_version, &m_lastUpdate}, now);
        return Logged("Checking for virus signature updates...\n");
    }

    MailState m_state;
    std::time_t m_lastUpdate = 0;
};

TEST_F(UpdateCheckTest, RunsWhenDueAndOncePerIntervalEvenWhenItFails)
{
    const std::time_t now = 1800000000;
    struct Case {
        int avUpdate;
        std::time_t age;
        bool force;
        CycleKind kind;
        bool runs;
    } cases[] = {
        {0, 3599, false, CycleKind::WithFetch, false},   {0, 3601, false, CycleKind::WithFetch, true},
        {1, 3601, false, CycleKind::WithFetch, false},   {1, 82800, false, CycleKind::WithFetch, false},
        {1, 82800, false, CycleKind::DeliverOnly, true}, {1, 86401, false, CycleKind::WithFetch, true},
        {1, 10, true, CycleKind::WithFetch, true},
    };
    for (const Case& c : cases) {
        m_config.AV_Update = c.avUpdate;
        m_state.m_bForceAvUpdate = c.force;
        m_lastUpdate = now - c.age;
        EXPECT_EQ(Check(c.kind, now), c.runs)
            << c.avUpdate << " " << c.age << " " << (c.kind == CycleKind::DeliverOnly);
        EXPECT_EQ(m_lastUpdate, c.runs ? now : now - c.age);
    }
    EXPECT_EQ(GetRegistryDWORD("Kavrin", "Antivirus", "Last_Update", 0), static_cast<std::uint32_t>(now));
    EXPECT_EQ(GetRegistryString("Kavrin", "Antivirus", "AV_Current_Version", ""), m_version);
    EXPECT_TRUE(m_version.starts_with("Antivirus v2, signature date ")) << m_version;

    // A failed update counts as a run: the next comes after the interval,
    // not in the next cycle. The registry keeps the last complete one.
    m_web.Answer("/chkavlist.xml", "HTTP/1.0 404 Not Found\r\n\r\n");
    m_lastUpdate = now - 7200;
    m_config.AV_Update = 0;
    m_state.m_bForceAvUpdate = false;
    EXPECT_TRUE(Check(CycleKind::WithFetch, now + 100));
    EXPECT_EQ(m_lastUpdate, now + 100);
    EXPECT_FALSE(Check(CycleKind::WithFetch, now + 160)) << "the next cycle does not try again";
    EXPECT_TRUE(Check(CycleKind::WithFetch, now + 100 + 3601));
    EXPECT_EQ(GetRegistryDWORD("Kavrin", "Antivirus", "Last_Update", 0), static_cast<std::uint32_t>(now));
}

TEST_F(UpdateCheckTest, WithTheEngineSwitchedOffOnlyTheVersionIsRecorded)
{
    m_config.Enable_Antivirus = 0;
    m_version.clear();
    EXPECT_FALSE(Check(CycleKind::DeliverOnly, 1800000000));
    EXPECT_EQ(m_version, "Antivirus v2, signature date <unknown>\n");
    EXPECT_EQ(GetRegistryString("Kavrin", "Antivirus", "AV_Current_Version", ""), m_version);
    EXPECT_TRUE(m_web.Requests().empty());
}

// A trial that could not run says nothing about the plug-in: the probe
// did not start, ran out of time or was killed from outside (as by the
// out-of-memory killer). The engine stays off only until the next cycle's
// update step, which tries again, and not every message tries meanwhile. A
// plug-in that ends the probe with a fault is not tried again.
TEST_F(UpdateCheckTest, ATrialThatCouldNotRunIsTriedAgainAtTheNextUpdateStep)
{
    const std::string realProbe = av::AvProbeProgram();
    const fs::path script = m_site / "probe.sh";
    const fs::path count = m_site / "probe-runs";
    struct Case {
        const char* what;
        std::string firstRun; // what the probe does the first time
        std::string reason;   // the start of why the trial failed
        bool remembered;
    } cases[] = {
        {"time-out", "exec sleep 60", Text(TextId::TrialNotStarted, 2), false},
        {"killed", "kill -KILL $$", Text(TextId::TrialEndedBySignal, SIGKILL, ::strsignal(SIGKILL)), false},
        {"no probe", "", TextStart(TextId::TrialNoProcess), false},
        {"fault", "kill -SEGV $$", Text(TextId::TrialEndedBySignal, SIGSEGV, ::strsignal(SIGSEGV)), true},
    };
    const auto runs = [&] { return std::stoi("0" + ReadFile(count)); };
    const auto start = [&] {
        std::string version;
        const bool started = StartAntivirusEngine(&m_log, m_config.ProgramFolder, version);
        (void)UnloadAntivirusEngine();
        return started;
    };
    av::SetPluginTrialTimeoutForTests(1500);
    m_version = "recorded";
    std::time_t now = 1800000000;
    m_lastUpdate = now;
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An engine of its own: no verdict of this process applies to it.
        InstallTestEngine(m_home.path());
        std::ofstream(m_home / "AV/round.dat") << m_home.path() << " " << ++round;
        RecordFileList(m_home.path(), 1700100000 + round);
        fs::remove(count);
        std::ofstream(script) << "#!/bin/sh\nn=$(( $(cat " << count << " 2>/dev/null || echo 0) + 1 ))\necho $n > "
                              << count << "\nif [ $n = 1 ]; then :; " << c.firstRun << "\nfi\nexec " << realProbe
                              << " \"$@\"\n";
        fs::permissions(script, fs::perms::owner_all);
        ::setenv("KAVRIN_AV_PROBE", c.firstRun.empty() ? "/nonexistent/KavrinAvProbe" : script.c_str(), 1);

        EXPECT_FALSE(start());
        EXPECT_NE(AntivirusStartFailure().find(c.reason), std::string::npos) << AntivirusStartFailure();
        EXPECT_FALSE(start()) << "not tried again before the next update step";
        EXPECT_EQ(runs(), c.firstRun.empty() ? 0 : 1);

        ::setenv("KAVRIN_AV_PROBE", script.c_str(), 1);
        now += 60;
        EXPECT_FALSE(Check(CycleKind::WithFetch, now)) << "no update due";
        EXPECT_EQ(start(), !c.remembered) << AntivirusStartFailure();
        EXPECT_EQ(runs(), c.remembered ? 1 : (c.firstRun.empty() ? 1 : 2));
        if (!c.remembered) {
            EXPECT_EQ(AntivirusStartFailure(), "");
        }
    }
    av::SetPluginTrialTimeoutForTests(0);
    ::setenv("KAVRIN_AV_PROBE", realProbe.c_str(), 1);
}

} // namespace
} // namespace kavrin::test
