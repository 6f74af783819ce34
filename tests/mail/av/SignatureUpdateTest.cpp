// The signature update against a local web server (reached as the HTTP
// proxy, the way the update goes through a configured proxy): a fresh
// folder filled, a changed file replaced by a rename, agreeing lists, lists
// that are not complete or not signed by the publisher's key (nothing
// changes), no key installed, names that try to leave the engine folder,
// failed downloads, the bounds of one run, and the update check's intervals.
#include "core/codec/Crc32.h"
#include "core/config/Kavrin_Configuration.h"
#include "core/registry/RegistryValueFunctions.h"
#include "mail/MailContext.h"
#include "mail/av/AntivirusEngine.h"
#include "mail/av/EnginePublisher.h"
#include "mail/av/ListSignature.h"
#include "mail/av/SignatureUpdate.h"
#include "mail/av/UpdateCheck.h"
#include "mail/state/MailState.h"
#include "net/tls/Ed25519Signing.h"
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
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>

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
        if (entry.is_regular_file())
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
    for (const auto& entry : fs::directory_iterator(m_home.path()))
        EXPECT_FALSE(entry.path().filename().string().starts_with("avupdate.tmp")) << entry.path();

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
    EXPECT_TRUE(Update());
    EXPECT_TRUE(LoggedStartingWith("Removing old AV file ").empty());
    EXPECT_TRUE(LoggedStartingWith("Downloading new AV file ").empty());
    EXPECT_EQ(Home("del.xml"), "from an earlier update");
    // The local list has no date: the only difference (names as the
    // remote list was read, in lower case).
    EXPECT_EQ(Home("new.xml").find("<AV>"), std::string::npos) << Home("new.xml");
    EXPECT_NE(Home("new.xml").find("<date>"), std::string::npos) << Home("new.xml");
    EXPECT_EQ(m_log.lines.size(), 2u);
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
    // until the run's byte bound ends it; the file is removed.
    {
        const std::string base64Line = std::string(76, 'Q') + "\r\n";
        ScriptedLineServer host({answer(ReadFile(m_site / "chkavlist.xml")), answer(ReadFile(m_site / "chkavlist.xml.sig")),
                                 endless(base64Line), endless(base64Line)},
                                options);
        m_config.HTTPProxyPort = static_cast<int>(host.Port());
        EXPECT_FALSE(Update());
        EXPECT_EQ(LoggedStartingWith("AV/unamscan.so: " + TextStart(TextId::DownloadTooLarge)).size(), 1u);
        EXPECT_EQ(LoggedStartingWith(TextStart(TextId::AvUpdateBoundsReached)).size(), 1u);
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
                             "  </AV>\r\n</Kavrin_AV_Files>\r\n";
    m_web.Answer("/chkavlist.xml", "HTTP/1.0 200 OK\r\n\r\n" + list);
    m_web.Answer("/chkavlist.xml.sig", "HTTP/1.0 200 OK\r\n\r\n" + SignedByTestKey(list));

    EXPECT_FALSE(Update()) << "what the list names did not all arrive";
    EXPECT_TRUE(Logged("Antivirus Dateiname \"..\" in AV übersprungen: kein einfacher Name"));
    EXPECT_TRUE(Logged("Antivirus Dateiname \"../../escape.so\" in AV übersprungen: kein einfacher Name"));
    EXPECT_TRUE(Logged("Antivirus Dateiname \"db/../../../escape2\" in AV übersprungen: kein einfacher Name"));
    EXPECT_TRUE(Logged("Antivirus Dateiname \"a b\" in AV übersprungen: kein einfacher Name"));
    EXPECT_EQ(LoggedStartingWith("Downloading new AV file "),
              (std::vector<std::string>{"Downloading new AV file AV/good.sig"}));
    for (const auto& path : m_web.Requests())
        EXPECT_EQ(path.find(".."), std::string::npos) << path;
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
        EXPECT_FALSE(fs::exists(m_home / "AV/db/daily.sig")) << c.what;
        EXPECT_TRUE(fs::exists(m_home / "AV/db/main.sig")) << c.what;
        const auto requests = m_web.Requests();
        EXPECT_EQ(std::count(requests.begin() + static_cast<std::ptrdiff_t>(earlier.size()), requests.end(),
                             "/updates/AV/db/daily.sig"),
                  2)
            << "two attempts";
        m_web.ClearAnswers();
        ASSERT_TRUE(Update());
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

} // namespace
} // namespace kavrin::test
