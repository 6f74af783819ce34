// The engine driver over the test engine: verdicts and report files, the
// start that checks the engine files against the list, the bounded virus
// name, and the one plug-in loaded (from its copy named after its content)
// and unloaded in balance (nothing else of the folder is ever loaded, the
// working directory never changes).
#include "core/registry/RegistryValueFunctions.h"
#include "mail/av/AntivirusEngine.h"
#include "mail/av/EngineFileList.h"
#include "mail/av/PluginTrial.h"
#include "platform/registry/Registry.h"
#include "tests/mail/av/AvTestSupport.h"
#include "tests/support/RecordingLog.h"
#include "tests/support/ResourceText.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include <unistd.h>

namespace kavrin::test {
namespace {

namespace fs = std::filesystem;

std::string DateText(std::time_t when)
{
    std::tm local{};
    ::localtime_r(&when, &local);
    char text[128];
    std::strftime(text, sizeof text, "%c", &local);
    return text;
}

// Whether a file of this path is mapped into the process.
bool IsMapped(const fs::path& file)
{
    return ReadFile("/proc/self/maps").find(file.string()) != std::string::npos;
}

class EngineDriverTest : public ::testing::Test {
protected:
    EngineDriverTest()
    {
        SetRegistryPath(m_folder / "registry.db");
        m_base = m_folder.path().string() + "/";
    }
    ~EngineDriverTest() override
    {
        (void)UnloadAntivirusEngine();
        SetRegistryPath("");
    }
    void Write(const std::string& name, const std::string& text) const
    {
        std::ofstream(m_folder / name, std::ios::binary) << text;
    }
    bool Start()
    {
        const bool started = StartAntivirusEngine(&m_log, m_base, m_version);
        if (started)
            EXPECT_EQ(AntivirusStartFailure(), "");
        else
            EXPECT_NE(AntivirusStartFailure(), "");
        return started;
    }

    TempFolder m_folder;
    std::string m_base;
    RecordingLog m_log;
    std::string m_version;
};

TEST_F(EngineDriverTest, VerdictsOfTheTestEngineAndTheReportsTheyLeave)
{
    InstallTestEngine(m_folder.path());
    RecordFileList(m_folder.path(), 1700000000);
    const std::string header = "Starting antivirus engine with virus signatures dated " + DateText(1700000000) +
                               "\r\n\r\n";
    const std::string unended(267, 'W');
    struct Case {
        const char* what;
        std::string content;
        bool infected;
        std::string reportEnd;
        std::string names;
        bool failed;
    } cases[] = {
        {"clean", "Hallo\r\n", false, " clean!\r\n", "", false},
        {"EICAR", std::string("a\r\n") + kEicar + "\r\n", true, " Infected: Eicar-Test-Signature\r\n",
         "Eicar-Test-Signature\r\n", false},
        {"name without NUL", "KAVRIN-TEST-NAME-WITHOUT-END", true, " Infected: " + unended + "\r\n", unended + "\r\n",
         false},
        {"name of blanks", "KAVRIN-TEST-BLANK-NAME", false, " clean!\r\n", "", false},
        {"engine error", "KAVRIN-TEST-SCAN-ERROR", false, " - antivirus engine error while scanning!\r\n", "", true},
        {"missing file", "", false, " - antivirus engine error while scanning!\r\n", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = m_base + (c.content.empty() ? "nothing.msg" : "scan.msg");
        if (!c.content.empty())
            Write("scan.msg", c.content);
        ASSERT_TRUE(Start());
        EXPECT_EQ(m_version, "Antivirus v2, signature date " + DateText(1700000000) + "\n");
        EXPECT_EQ(ScanFileWithEngine(path), c.infected);
        EXPECT_EQ(LastScanFailed(), c.failed);
        EXPECT_TRUE(UnloadAntivirusEngine());
        EXPECT_EQ(ReadFile(m_folder / "scanresult.txt"), header + "\r\nScanning file " + path + "\r\n" + c.reportEnd);
        EXPECT_EQ(ReadFile(m_folder / "scanresultn.txt"), c.names);
    }
    EXPECT_EQ(GetRegistryString("Ukranian Antivirus center", "UNA", "Path", ""), m_base + "AV/");
}

TEST_F(EngineDriverTest, StartsOnlyWhileTheEngineFilesAddUpToTheList)
{
    Write("eicar.msg", kEicar);

    // A fresh installation: no list, an empty folder; both totals are 0,
    // and the missing plug-in fails the start.
    EXPECT_FALSE(Start());
    EXPECT_NE(AntivirusStartFailure().find("unamscan.so"), std::string::npos) << AntivirusStartFailure();
    EXPECT_EQ(m_version, "Antivirus v2, signature date <unknown>\n");
    EXPECT_EQ(ReadFile(m_folder / "scanresult.txt"),
              "Starting antivirus engine with virus signatures dated <unknown>\r\n\r\n");
    EXPECT_FALSE(ScanFileWithEngine(m_base + "eicar.msg")) << "no engine: clean";
    EXPECT_TRUE(UnloadAntivirusEngine());

    InstallTestEngine(m_folder.path());
    std::ofstream(m_folder / "AV/signatures.dat") << "version 1";
    RecordFileList(m_folder.path());
    EXPECT_TRUE(Start());
    EXPECT_TRUE(ScanFileWithEngine(m_base + "eicar.msg"));
    EXPECT_TRUE(UnloadAntivirusEngine());

    // One engine file changed on disk: the folder no longer adds up.
    std::ofstream(m_folder / "AV/signatures.dat") << "version 2";
    EXPECT_FALSE(Start());
    EXPECT_EQ(AntivirusStartFailure(), Text(TextId::AvFilesMismatch, m_base + "AV/", m_base + "chkavlist.xml"));
    EXPECT_FALSE(ScanFileWithEngine(m_base + "eicar.msg"));
    EXPECT_FALSE(LastScanFailed()) << "not scanned at all, which the start already told";
}

TEST_F(EngineDriverTest, ADamagedPluginFailsItsTrialInAChildAndIsNeverLoadedHere)
{
    // A plug-in cut to its first 4096 bytes (as a broken download or copy
    // leaves it), recorded in the list so that the folder adds up.
    fs::create_directories(m_folder / "AV");
    const std::string whole = ReadFile(TestEnginePlugin());
    ASSERT_GT(whole.size(), 4096u);
    Write("AV/unamscan.so", whole.substr(0, 4096));
    RecordFileList(m_folder.path());
    // The probe is given the very file that would be loaded here.
    const fs::path plugin = LoadedCopyOf(m_folder.path(), whole.substr(0, 4096));

    EXPECT_FALSE(Start());
    const std::string failure = AntivirusStartFailure();
    EXPECT_TRUE(failure.starts_with("das Plug-in " + plugin.string() + " bestand seinen Probestart nicht: es ")) << failure;
    EXPECT_FALSE(IsMapped(m_folder / "AV"));
    ASSERT_EQ(m_log.lines.size(), 1u);
    EXPECT_EQ(m_log.lines[0], "Das Antivirus Plug-in wird nicht benutzt: " + failure);
    // The same version is not tried (nor logged) again.
    EXPECT_FALSE(Start());
    EXPECT_EQ(AntivirusStartFailure(), failure);
    EXPECT_EQ(m_log.lines.size(), 1u);

    // A good plug-in in its place passes and is loaded, from its own copy.
    InstallTestEngine(m_folder.path());
    RecordFileList(m_folder.path());
    m_log.lines.clear();
    ASSERT_TRUE(Start());
    EXPECT_TRUE(IsMapped(LoadedCopyOf(m_folder.path(), whole)));
    EXPECT_FALSE(fs::exists(plugin)) << "the copy of the damaged one is gone";
    EXPECT_TRUE(m_log.lines.empty());
}

TEST_F(EngineDriverTest, LoadsOnlyThePluginAndGivesItBackEveryTime)
{
    InstallTestEngine(m_folder.path());
    // Other libraries in the engine folder are never loaded.
    fs::create_directories(m_folder / "AV/lib");
    fs::copy_file(TestEnginePlugin(), m_folder / "AV/decoy.so");
    fs::copy_file(TestEnginePlugin(), m_folder / "AV/lib/helper.so");
    RecordFileList(m_folder.path());
    Write("eicar.msg", kEicar);

    const fs::path previous = fs::current_path();
    fs::current_path("/");
    const fs::path plugin = LoadedCopyOf(m_folder.path(), ReadFile(TestEnginePlugin()));
    EXPECT_TRUE(UnloadAntivirusEngine()) << "nothing started: nothing to give back";
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(Start());
        EXPECT_TRUE(Start()) << "a second start while started changes nothing";
        EXPECT_TRUE(IsMapped(plugin));
        EXPECT_TRUE(ScanFileWithEngine(m_base + "eicar.msg"));
        EXPECT_TRUE(UnloadAntivirusEngine());
        EXPECT_FALSE(IsMapped(plugin)) << "round " << round;
    }
    EXPECT_FALSE(IsMapped(m_folder / "AV/decoy.so"));
    EXPECT_FALSE(IsMapped(m_folder / "AV/lib/helper.so"));
    EXPECT_EQ(fs::current_path(), fs::path("/"));
    fs::current_path(previous);
    EXPECT_FALSE(ScanFileWithEngine(m_base + "eicar.msg")) << "unloaded: clean";
}

// An administrator who runs the service as root: a plug-in that another
// user could change (its folder is theirs, or open to them) is neither
// tried nor loaded; one that only root can change is.
TEST_F(EngineDriverTest, RootLoadsNoPluginAnotherUserCouldChange)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only a process of root refuses";
    InstallTestEngine(m_folder.path());
    RecordFileList(m_folder.path());
    const fs::path loaded = m_folder / "loaded.txt";
    ::setenv(kEngineLoadedVariable, loaded.c_str(), 1);
    const std::string folder = fs::canonical(m_folder / "AV").string();
    const std::string refused = Text(TextId::AvNotLoadedAsRoot, folder);

    ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
    EXPECT_FALSE(Start());
    EXPECT_EQ(AntivirusStartFailure(), refused);
    ASSERT_EQ(::chown(folder.c_str(), 0, 0), 0);
    fs::permissions(folder, fs::perms::group_write, fs::perm_options::add);
    EXPECT_FALSE(Start());
    EXPECT_EQ(AntivirusStartFailure(), refused);
    EXPECT_FALSE(fs::exists(loaded)) << "the plug-in ran: " << ReadFile(loaded);

    fs::permissions(folder, fs::perms::group_write, fs::perm_options::remove);
    EXPECT_TRUE(Start());
    ::unsetenv(kEngineLoadedVariable);
    EXPECT_TRUE(fs::exists(loaded));
}

// The same for what the engine reads beside its plug-in: a signature folder
// or database that another user could change, or a link among them, keeps
// root from trying and loading the plug-in.
TEST_F(EngineDriverTest, RootLetsTheEngineReadNothingAnotherUserCouldChange)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only a process of root refuses";
    InstallTestEngine(m_folder.path());
    const fs::path loaded = m_folder / "loaded.txt";
    ::setenv(kEngineLoadedVariable, loaded.c_str(), 1);
    const fs::path engine = fs::canonical(m_folder / "AV");
    const fs::path db = engine / "db";
    const fs::path signatures = db / "main.ndb";
    fs::create_directories(db);
    std::ofstream(signatures) << "signatures\n";
    struct Case {
        const char* what;
        fs::path refused;
        std::function<void()> change;
        std::function<void()> undo;
    };
    const fs::path elsewhere = m_folder / "other.ndb";
    std::ofstream(elsewhere) << "other\n";
    const Case cases[] = {
        {"the signature folder another user's", db, [&] { ASSERT_EQ(::chown(db.c_str(), 65534, 65534), 0); },
         [&] { ASSERT_EQ(::chown(db.c_str(), 0, 0), 0); }},
        {"a signature file another user's", signatures,
         [&] { ASSERT_EQ(::chown(signatures.c_str(), 65534, 65534), 0); },
         [&] { ASSERT_EQ(::chown(signatures.c_str(), 0, 0), 0); }},
        {"the signature folder open to the group", db,
         [&] { fs::permissions(db, fs::perms::group_write, fs::perm_options::add); },
         [&] { fs::permissions(db, fs::perms::group_write, fs::perm_options::remove); }},
        {"a signature file open to all", signatures,
         [&] { fs::permissions(signatures, fs::perms::others_write, fs::perm_options::add); },
         [&] { fs::permissions(signatures, fs::perms::others_write, fs::perm_options::remove); }},
        {"a link among the signatures", db / "linked.ndb",
         [&] { fs::create_symlink(elsewhere, db / "linked.ndb"); }, [&] { fs::remove(db / "linked.ndb"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        RecordFileList(m_folder.path());
        EXPECT_FALSE(Start());
        EXPECT_EQ(AntivirusStartFailure(), Text(TextId::AvNotLoadedAsRoot, c.refused.string()));
        EXPECT_FALSE(fs::exists(loaded)) << "the plug-in ran: " << ReadFile(loaded);
        c.undo();
    }
    RecordFileList(m_folder.path());
    EXPECT_TRUE(Start());
    ::unsetenv(kEngineLoadedVariable);
    EXPECT_TRUE(fs::exists(loaded));
}

// The file root checked is the file it loads: a path to the plug-in that
// passes a link (which could be turned elsewhere between the check and the
// load) is not tried, and a start through a linked folder loads the copy by
// the path without links that it checked.
TEST_F(EngineDriverTest, RootLoadsThePluginByThePathItChecked)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only a process of root checks";
    InstallTestEngine(m_folder.path());
    RecordFileList(m_folder.path());
    TempFolder other;
    const fs::path via = other.path() / "via";
    fs::create_directory_symlink(m_folder.path(), via);
    m_base = via.string() + "/";
    ASSERT_TRUE(Start());
    fs::path copy;
    for (const auto& entry : fs::directory_iterator(m_folder.path() / "AV"))
        if (av::IsLoadedPluginName(entry.path().filename().string()))
            copy = entry.path();
    ASSERT_FALSE(copy.empty());
    EXPECT_TRUE(IsMapped(fs::canonical(copy)));

    const std::string linked = (via / "AV" / copy.filename()).string();
    std::string failure;
    EXPECT_FALSE(av::PluginPassedTrial(linked, "plug-in", "list", &m_log, failure));
    EXPECT_EQ(failure, Text(TextId::AvNotLoadedAsRoot, linked));
}

TEST_F(EngineDriverTest, APathTooLongForTheEngineIsNotScanned)
{
    InstallTestEngine(m_folder.path());
    RecordFileList(m_folder.path());
    ASSERT_TRUE(Start());
    // Cut to the engine's limit it would name another file.
    EXPECT_FALSE(ScanFileWithEngine(m_base + std::string(5000, 'x')));
    EXPECT_TRUE(LastScanFailed());
    EXPECT_TRUE(ReadFile(m_folder / "scanresult.txt").ends_with(" - antivirus engine error while scanning!\r\n"));
}

// A stage beside an engine folder that no longer matches the list either:
// nothing proves which set is whole, so nothing is moved or removed, and
// that is said once, not at every start. Once the engine folder matches
// again, the stage goes and the engine starts.
TEST_F(EngineDriverTest, ACutOffSwapThatNothingResolvesIsLeftAsItIsAndSaidOnce)
{
    InstallTestEngine(m_folder.path());
    RecordFileList(m_folder.path());
    fs::create_directories(m_folder / "AV.stage");
    std::ofstream(m_folder / "AV.stage/other.dat") << "other";
    std::ofstream(m_folder / "AV/extra.dat") << "changed";
    const std::string list = m_base + "chkavlist.xml";
    EXPECT_FALSE(Start());
    EXPECT_FALSE(Start());
    EXPECT_EQ(std::count(m_log.lines.begin(), m_log.lines.end(), Text(TextId::AvSwapUnresolved, list)), 1);
    EXPECT_TRUE(fs::exists(m_folder / "AV.stage/other.dat"));
    EXPECT_TRUE(fs::exists(m_folder / "AV/extra.dat"));

    fs::remove(m_folder / "AV/extra.dat");
    EXPECT_TRUE(Start());
    EXPECT_FALSE(fs::exists(m_folder / "AV.stage"));
    EXPECT_EQ(m_log.lines.back(), Text(TextId::AvSwapLeftoversRemoved, m_base + "AV", list));
}

} // namespace
} // namespace kavrin::test
