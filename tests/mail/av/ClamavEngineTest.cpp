// The libclamav engine as the driver uses it, with a signature database of
// the EICAR string made by the test: it finds the string in a mail, leaves
// a clean mail alone, compiles its signatures once however often the
// driver starts and unloads it, compiles them again (and only then) when
// the database folder changes, and reports a start that failed.
#include "mail/av/AntivirusEngine.h"
#include "platform/antivirus/ResidentEngine.h"
#include "platform/registry/Registry.h"
#include "tests/mail/av/AvTestSupport.h"
#include "tests/support/RecordingLog.h"
#include "tests/support/TempFolder.h"
#include "tests/support/ResourceText.h"

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <fstream>
#include <map>

namespace kavrin::test {
namespace {

namespace fs = std::filesystem;

// Counts the opens of files in one folder (libclamav opens a database to
// load it; its change check only looks at the folder's status). Closes are
// watched too, so that two opens in a row are not merged into one event.
class OpenCounter {
public:
    explicit OpenCounter(const fs::path& folder) : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (m_fd < 0 || ::inotify_add_watch(m_fd, folder.c_str(), IN_OPEN | IN_CLOSE) < 0)
            throw std::runtime_error("inotify on " + folder.string());
    }
    ~OpenCounter() { ::close(m_fd); }
    // Opens of `name` since the counter was made.
    int Opens(const std::string& name)
    {
        alignas(inotify_event) char buffer[8192];
        for (;;) {
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len && (event->mask & IN_OPEN))
                    ++m_counts[event->name];
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return m_counts[name];
    }

private:
    int m_fd;
    std::map<std::string, int> m_counts;
};

class ClamavEngineTest : public ::testing::Test {
protected:
    ClamavEngineTest()
    {
        SetRegistryPath(m_folder / "registry.db");
        m_base = m_folder.path().string() + "/";
        std::ofstream(m_folder / "eicar.msg", std::ios::binary) << CrLf(EicarMail("infected"));
        std::ofstream(m_folder / "clean.msg", std::ios::binary) << CrLf(CleanMail("clean"));
    }
    ~ClamavEngineTest() override
    {
        (void)UnloadAntivirusEngine();
        SetRegistryPath("");
    }
    // One start, scan and unload, as the virus pass does per message.
    bool ScanOnce(const std::string& name)
    {
        std::string version;
        EXPECT_TRUE(StartAntivirusEngine(&m_log, m_base, version)) << AntivirusStartFailure();
        const bool infected = ScanFileWithEngine(m_base + name);
        EXPECT_FALSE(LastScanFailed()) << ReadFile(m_folder / "scanresult.txt");
        EXPECT_TRUE(UnloadAntivirusEngine());
        return infected;
    }

    TempFolder m_folder;
    std::string m_base;
    RecordingLog m_log;
};

TEST_F(ClamavEngineTest, FindsTheTestStringAndCompilesOnlyWhenTheDatabasesChange)
{
    InstallClamavEngine(m_folder.path());
    RecordFileList(m_folder.path());
    OpenCounter opens(m_folder / "AV/db");

    EXPECT_TRUE(ScanOnce("eicar.msg"));
    const int firstLoad = opens.Opens("eicar.ndb");
    EXPECT_GT(firstLoad, 0);
    for (int round = 0; round < 5; ++round) {
        EXPECT_TRUE(ScanOnce("eicar.msg")) << round;
        EXPECT_FALSE(ScanOnce("clean.msg")) << round;
    }
    EXPECT_EQ(opens.Opens("eicar.ndb"), firstLoad) << "compiled once for eleven starts";
    EXPECT_EQ(ReadFile(m_folder / "scanresultn.txt"), "");
    EXPECT_TRUE(ScanOnce("eicar.msg"));
    EXPECT_EQ(ReadFile(m_folder / "scanresultn.txt"), "Eicar-Test-Signature.UNOFFICIAL\r\n");

    // A new database (as an update brings it): compiled again, once.
    std::ofstream(m_folder / "clean.msg", std::ios::app) << "KAVRIN-SECOND-SIGNATURE\r\n";
    std::ofstream(m_folder / "AV/db/second.ndb") << "Kavrin-Second:0:*:4b415652494e2d5345434f4e442d5349474e4154555245\n";
    RecordFileList(m_folder.path());
    EXPECT_TRUE(ScanOnce("clean.msg"));
    const int secondLoad = opens.Opens("eicar.ndb");
    EXPECT_GT(secondLoad, firstLoad);
    EXPECT_TRUE(ScanOnce("clean.msg"));
    EXPECT_TRUE(ScanOnce("eicar.msg"));
    EXPECT_EQ(opens.Opens("eicar.ndb"), secondLoad);
}

TEST_F(ClamavEngineTest, AStartThatFailedIsReportedAndNotRetriedUntilTheDatabasesChange)
{
    InstallClamavEngine(m_folder.path());
    std::ofstream(m_folder / "AV/db/eicar.ndb") << "this is no signature\n";
    RecordFileList(m_folder.path());
    OpenCounter opens(m_folder / "AV/db");
    std::string version;
    int firstLoad = 0;
    for (int round = 0; round < 3; ++round) {
        EXPECT_FALSE(StartAntivirusEngine(&m_log, m_base, version));
        EXPECT_NE(AntivirusStartFailure().find(TextStart(TextId::AvEngineStartCode)), std::string::npos)
            << AntivirusStartFailure();
        EXPECT_FALSE(ScanFileWithEngine(m_base + "eicar.msg"));
        EXPECT_TRUE(UnloadAntivirusEngine());
        if (round == 0)
            firstLoad = opens.Opens("eicar.ndb");
    }
    EXPECT_GT(firstLoad, 0);
    EXPECT_EQ(opens.Opens("eicar.ndb"), firstLoad) << "a broken set is not loaded again for every start";

    WriteEicarSignature(m_folder / "AV/db/eicar.ndb");
    RecordFileList(m_folder.path());
    EXPECT_TRUE(ScanOnce("eicar.msg"));
}

TEST_F(ClamavEngineTest, WithoutItsDatabaseFolderTheStartFails)
{
    InstallClamavEngine(m_folder.path());
    fs::remove_all(m_folder / "AV/db");
    RecordFileList(m_folder.path());
    std::string version;
    EXPECT_FALSE(StartAntivirusEngine(&m_log, m_base, version));
    EXPECT_EQ(AntivirusStartFailure(), Text(TextId::AvEngineStartCode, 1001));
}

// When a newer version takes its place, the driver has the resident
// plug-in give its compiled engine back: a later start of the same version
// compiles again and scans as before.
TEST_F(ClamavEngineTest, AReleasedEngineIsCompiledAgainAtTheNextStart)
{
    InstallClamavEngine(m_folder.path());
    RecordFileList(m_folder.path());
    OpenCounter opens(m_folder / "AV/db");
    EXPECT_TRUE(ScanOnce("eicar.msg"));
    const int firstLoad = opens.Opens("eicar.ndb");
    const fs::path plugin = LoadedCopyOf(m_folder.path(), ReadFile(m_folder / "AV/unamscan.so"));
    EXPECT_TRUE(antivirus::ReleaseResidentEngine(plugin.string()));
    EXPECT_TRUE(ScanOnce("eicar.msg"));
    EXPECT_GT(opens.Opens("eicar.ndb"), firstLoad);
}

} // namespace
} // namespace kavrin::test
