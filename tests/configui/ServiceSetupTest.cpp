// Installing and removing the service: the unit made from the product's
// template, the systemctl calls and what the user is told, against a fake
// systemctl that records its calls.
#include "configui/logic/ServiceSetup.h"
#include "configui/logic/ServiceUnit.h"
#include "configui/setup/EngineVersion.h"
#include "core/registry/RegistryValueFunctions.h"
#include "mail/av/EngineFileList.h"
#include "platform/process/RunProgram.h"
#include "tests/configui/FakeSystemctl.h"
#include "tests/platform/RegistryTestFolder.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TextFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <sys/stat.h>

namespace kavrin::configui {
namespace {

using test::FakeSystemctl;

// The space in the folder name makes the install tests depend on the quoting of the program path
// in the unit.
constexpr const char* kProgram = "/opt/Kavrin Server/KavrinSrv";
// What an install asks systemd, in order, once the unit is in place.
const std::vector<std::string> kInstallCalls = {
    "show --property=Version --value",
    "daemon-reload",
    "enable kavrin.service",
    "show --property=LoadState --value kavrin.service",
    "show --property=ActiveState --value kavrin.service",
    "start kavrin.service",
};

// The built-in text is compared byte for byte with the file in the source tree, so a change to one
// needs the same change in the other. The second check fixes the default program folder that other
// tests here rely on.
TEST(ServiceUnit, TheBuiltInTemplateIsTheProductsUnitFile)
{
    EXPECT_EQ(UnitTemplate(), test::ReadTextFile(std::string(KAVRIN_SOURCE_DIR) + "/service/kavrin.service"));
    EXPECT_EQ(UnitProgramFolder(UnitTemplate()), "/var/lib/kavrin");
}

TEST(ServiceUnit, TheInstalledTemplateBesideTheProgramComesFirst)
{
    test::TempFolder prefix;
    // The template is looked up relative to the program: from <prefix>/sbin/KavrinSrv it is
    // <prefix>/share/kavrin/kavrin.service. The same call is made before and after the file
    // exists, so the lookup must not remember its first answer.
    const std::string program = prefix / "sbin/KavrinSrv";
    EXPECT_EQ(UnitTemplateFor(program), UnitTemplate()) << "nothing installed: the built-in one";
    std::filesystem::create_directories(prefix / "share/kavrin");
    test::WriteTextFile(prefix / "share/kavrin/kavrin.service", "[Service]\nExecStart=/usr/sbin/KavrinSrv service\n");
    EXPECT_EQ(UnitTemplateFor(program), "[Service]\nExecStart=/usr/sbin/KavrinSrv service\n");
}

TEST(ServiceUnit, TheProgramFolderIsTheUnitsKavrinHome)
{
    // The variable may stand anywhere in its line, in quotes, or in a later Environment line. A
    // commented line does not count, and neither does KAVRIN_HOMES, which merely begins with the
    // same letters; without a match the result is an empty string.
    const std::pair<const char*, const char*> cases[] = {
        {"Environment=KAVRIN_HOME=/var/lib/kavrin KAVRIN_RUNDIR=/run/kavrin\n", "/var/lib/kavrin"},
        {"Environment=KAVRIN_RUNDIR=/run/kavrin KAVRIN_HOME=/srv/kavrin\n", "/srv/kavrin"},
        {"Environment=\"KAVRIN_HOME=/srv/k\" \"X=1\"\n", "/srv/k"},
        {"Environment=X=1\nEnvironment=KAVRIN_HOME=/srv/x\n", "/srv/x"},
        {"# Environment=KAVRIN_HOME=/not\nEnvironment=KAVRIN_HOMES=/no\n", ""},
    };
    for (const auto& [unit, folder] : cases)
        EXPECT_EQ(UnitProgramFolder(unit), folder) << unit;
}

TEST(ServiceUnit, ProgramPathsAreQuotedForSystemd)
{
    // A path is put in double quotes even when it has no space. Inside them a quote and a
    // backslash get a backslash in front, and "%" is doubled because systemd reads a single one as
    // the start of a specifier. "$" stays as it is.
    const std::pair<const char*, const char*> cases[] = {
        {"/usr/sbin/KavrinSrv", R"("/usr/sbin/KavrinSrv")"},
        {"/opt/Kavrin Server/KavrinSrv", R"("/opt/Kavrin Server/KavrinSrv")"},
        {R"(/opt/a"b\c/KavrinSrv)", R"("/opt/a\"b\\c/KavrinSrv")"},
        {"/opt/100%/KavrinSrv", R"("/opt/100%%/KavrinSrv")"},
        {"/opt/$HOME/KavrinSrv", R"("/opt/$HOME/KavrinSrv")"},
    };
    for (const auto& [path, quoted] : cases)
        EXPECT_EQ(QuoteUnitPath(path), quoted);
    // Relative and empty paths are refused, and so are those with control characters. A line
    // break, for one, would end the ExecStart line in the middle of the path.
    for (const char* bad : {"KavrinSrv", "", "/opt/a\nb/KavrinSrv", "/opt/\tx"})
        EXPECT_THROW((void)QuoteUnitPath(bad), std::invalid_argument) << bad;
}

TEST(ServiceUnit, OnlyTheProgramOfExecStartIsReplaced)
{
    // The commented ExecStart must stay untouched, so a plain search for the word would hit the
    // wrong line. The argument "service" and the lines around it are kept too.
    const std::string unit = UnitForProgram("[Service]\n# ExecStart=/not/this\nExecStart=/usr/local/sbin/KavrinSrv "
                                            "service\nType=notify\n",
                                            kProgram);
    EXPECT_EQ(unit, "[Service]\n# ExecStart=/not/this\nExecStart=\"/opt/Kavrin Server/KavrinSrv\" service\n"
                    "Type=notify\n");
    // The old program is in quotes and contains a space. It has to be taken as one word up to the
    // closing quote, otherwise "path/KavrinSrv" would be left behind as an argument.
    EXPECT_EQ(UnitForProgram("ExecStart=\"/old path/KavrinSrv\" service --x\n", "/new/KavrinSrv"),
              "ExecStart=\"/new/KavrinSrv\" service --x\n");
    // Without an ExecStart there is nothing to replace, and the call throws instead of returning a
    // unit that would start some other program or none.
    EXPECT_THROW((void)UnitForProgram("[Service]\nType=notify\n", kProgram), std::invalid_argument);
}

// The setup works in the folder of KAVRIN_HOME; the unit it writes sends
// the service there too, and lets it write there inside its sandbox.
TEST(ServiceUnit, AnotherProgramFolderReplacesTheHomeAndWorkingDirectoryOfTheTemplate)
{
    const std::string unit = UnitForProgram(UnitTemplate(), kProgram, "/srv/kavrin");
    EXPECT_EQ(UnitProgramFolder(unit), "/srv/kavrin");
    // The line breaks at both ends of each text make the search match whole lines. KAVRIN_RUNDIR
    // stands in the same line as the home and has to survive the replacement.
    for (const char* line : {"\nEnvironment=KAVRIN_HOME=/srv/kavrin KAVRIN_RUNDIR=/run/kavrin\n",
                             "\nWorkingDirectory=/srv/kavrin\n", "\nReadWritePaths=/srv/kavrin\n"})
        EXPECT_NE(unit.find(line), std::string::npos) << line << unit;
    // No active line may still name the old folder, as a forgotten one would split the service
    // between two places. Comment lines may mention it.
    std::istringstream lines(unit);
    for (std::string line; std::getline(lines, line);)
        EXPECT_TRUE(line.rfind('#', 0) == 0 || line.find("/var/lib/kavrin") == std::string::npos) << line;

    // The template's own folder, or none: the template as it is.
    EXPECT_EQ(UnitForProgram(UnitTemplate(), kProgram, "/var/lib/kavrin"), UnitForProgram(UnitTemplate(), kProgram));
    // A template without a home gets one.
    EXPECT_EQ(UnitForProgram("[Service]\nExecStart=/x service\n", kProgram, "/srv/k"),
              "[Service]\nExecStart=\"/opt/Kavrin Server/KavrinSrv\" service\nReadWritePaths=/srv/k\n"
              "Environment=KAVRIN_HOME=/srv/k\n");
    // The folder is written without quotes, and a space would end the value in the Environment
    // line. Such names are refused rather than escaped, unlike program paths, which may contain
    // spaces, quotes and "%".
    for (const char* bad : {"srv/kavrin", "/srv/mein kavrin", "/srv/100%", "/srv/\"k\"", "/srv/a\\b"})
        EXPECT_THROW((void)UnitForProgram(UnitTemplate(), kProgram, bad), std::invalid_argument) << bad;
}

// The setup starts by recording the version of the engine in its program
// folder: a stale one from long ago is replaced, also when the engine
// cannot start there (the text then says that no signatures are dated).
TEST(SetupStart, TheEngineVersionOfTheProgramFolderReplacesAStaleOne)
{
    test::RegistryTestFolder registry;
    ASSERT_TRUE(SetRegistryString("Kavrin", "Antivirus", "AV_Current_Version", "Antivirus v1, signature date 01.01.2001\n"));
    const std::string version = RecordEngineVersion(registry.folder().string());
    // rfind with position 0 tests for a prefix. Only the beginning is compared, since what follows
    // the words depends on the engine found.
    EXPECT_EQ(version.rfind("Antivirus v2, signature date ", 0), 0u) << version;
    EXPECT_EQ(GetRegistryString("Kavrin", "Antivirus", "AV_Current_Version", ""), version);
}

// The setup runs as root, and the engine folder belongs to the service's
// user: whatever plug-in lies there, recorded in a list that adds up, the
// setup learns the version without loading it (the test engine writes its
// name to $KAVRIN_TEST_ENGINE_LOADED in every process that loads it).
TEST(SetupStart, TheEngineVersionIsReadWithoutLoadingAnyCodeOfTheEngineFolder)
{
    test::RegistryTestFolder registry;
    const std::filesystem::path base = registry.folder();
    std::filesystem::create_directories(base / "AV");
    std::filesystem::copy_file(std::filesystem::path(KAVRIN_BINARY_DIR) / "tests/avengine/eicar/unamscan.so",
                               base / "AV/unamscan.so");
    // The list is built from the files on disk after the plug-in has been copied, so its entries
    // match the folder. The date is added separately at the front: 1700000000 seconds after 1970
    // lie in November 2023, which is why the version must contain "2023".
    std::uint32_t total = 0;
    ccXML_Document list = av::DiskFileList(base.string() + "/", total);
    list.Children.insert(list.Children.begin(), std::make_unique<ccXML_Element>(av::kListDate, std::time_t{1700000000}));
    ASSERT_TRUE(list.Save((base / av::kFileListName).string())) << list.ErrorText();
    // The variable is set before the version is recorded so that processes started by the setup
    // inherit it. A load in one of those would leave the marker file just as a load in this
    // process would.
    const std::filesystem::path marker = base / "loaded.txt";
    ::setenv("KAVRIN_TEST_ENGINE_LOADED", marker.c_str(), 1);

    const std::string version = RecordEngineVersion(base.string());
    ::unsetenv("KAVRIN_TEST_ENGINE_LOADED");
    EXPECT_NE(version.find("2023"), std::string::npos) << version;
    EXPECT_EQ(GetRegistryString("Kavrin", "Antivirus", "AV_Current_Version", ""), version);
    EXPECT_FALSE(std::filesystem::exists(marker)) << "the plug-in ran in the setup or a process it started";
    // The list file was saved beside the AV folder and not in it, so the plug-in is the one file
    // expected here.
    for (const auto& entry : std::filesystem::directory_iterator(base / "AV"))
        EXPECT_EQ(entry.path().filename(), "unamscan.so") << "nothing is written into the engine folder";
}

// Install() and Remove() build a new ServiceSetup for each call, as separate runs of the setup
// program would. What carries over from one to the next is the state of the fake systemctl and the
// recorded notices and sleeps, so tests that run several steps clear the notices in between.
class ServiceSetupTest : public ::testing::Test {
protected:
    void Install() { MakeSetup().Install(); }
    void Remove() { MakeSetup().Remove(); }

    // Both callbacks only record. Notices need no window, and the waiting time is noted in
    // milliseconds instead of being slept, so a removal that waits for seconds finishes at once.
    ServiceSetup MakeSetup()
    {
        return ServiceSetup(m_manager, kProgram, std::string(UnitTemplate()),
                            [this](const SetupNotice& n) { m_notices.push_back(n); },
                            [this](int ms) { m_slept.push_back(ms); });
    }
    std::vector<std::string> NoticeTexts() const
    {
        std::vector<std::string> texts;
        for (const auto& n : m_notices)
            texts.push_back(n.text);
        return texts;
    }

    FakeSystemctl m_systemctl;
    ServiceManager m_manager; // after the fake: it reads the environment it set
    std::vector<SetupNotice> m_notices;
    std::vector<int> m_slept;
};

TEST_F(ServiceSetupTest, InstallWritesTheUnitEnablesAndStartsTheService)
{
    Install();
    EXPECT_EQ(m_systemctl.Calls(), kInstallCalls);
    ASSERT_EQ(m_notices.size(), 1u);
    EXPECT_EQ(m_notices[0].text, "Kavrin Dienst erfolgreich gestartet");
    EXPECT_EQ(m_notices[0].caption, "Aktion erfolgreich");
    EXPECT_EQ(m_notices[0].icon, MessageIcon::Information);
    const std::string unit = m_systemctl.UnitText();
    EXPECT_NE(unit.find("\nExecStart=\"/opt/Kavrin Server/KavrinSrv\" service\n"), std::string::npos) << unit;
    // The installed unit is exactly what UnitForProgram makes without a folder argument, so the
    // home of the template stays in place.
    EXPECT_EQ(unit, UnitForProgram(UnitTemplate(), kProgram));
    struct stat st{};
    ASSERT_EQ(::stat(m_systemctl.UnitFile().c_str(), &st), 0);
    // The mask keeps just the permission bits: the owner may write the unit, everybody may read
    // it.
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(ServiceSetupTest, InstallWhileTheServiceRunsWarnsAndStartsNothing)
{
    Install();
    m_notices.clear();
    Install();
    ASSERT_EQ(m_notices.size(), 1u) << "no creation message for a service that exists";
    EXPECT_EQ(m_notices[0].text, "Kavrin Dienst läuft bereits");
    EXPECT_EQ(m_notices[0].caption, "Warnung");
    EXPECT_EQ(m_notices[0].icon, MessageIcon::Warning);
    const auto calls = m_systemctl.Calls();
    // The fake keeps its record over both installs. A count of 1 therefore means that the start
    // came from the first one and the second did not ask for another.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "start kavrin.service"), 1);
}

TEST_F(ServiceSetupTest, AUnitThatCannotBeWrittenIsReportedAndAnExistingServiceStillStarts)
{
    // The packaged unit keeps the service known to systemctl although the setup cannot write its
    // own. That is why the failed write is reported and the install still goes on to the start.
    m_systemctl.SetPackagedUnit();
    std::filesystem::remove_all(m_systemctl.UnitFolder()); // nowhere to write
    Install();
    ASSERT_EQ(m_notices.size(), 2u);
    EXPECT_EQ(m_notices[0].text.rfind("Kavrin Dienst konnte nicht erzeugt werden - ", 0), 0u) << m_notices[0].text;
    EXPECT_NE(m_notices[0].text.find("No such file or directory"), std::string::npos) << m_notices[0].text;
    EXPECT_EQ(m_notices[0].caption, "Fehler");
    EXPECT_EQ(m_notices[1].text, "Kavrin Dienst erfolgreich gestartet");
}

TEST_F(ServiceSetupTest, InstallFailuresOfTheManagerTheServiceAndTheStart)
{
    {
        // This block has a fake of its own, and the manager is made after it for the same reason
        // as in the fixture. Switching the fake to unreachable afterwards still works, since the
        // state counts when systemctl is called.
        FakeSystemctl unreachable;
        ServiceManager manager;
        unreachable.SetManagerUnreachable();
        std::vector<std::string> texts;
        ServiceSetup(manager, kProgram, std::string(UnitTemplate()),
                     [&](const SetupNotice& n) { texts.push_back(n.text); }, [](int) {})
            .Install();
        // Our words name the call; the system's own text follows them.
        EXPECT_EQ(texts, (std::vector<std::string>{"Dienstmanager konnte nicht geöffnet werden - systemctl show "
                                                   "--property=Version --value meldet: System has not been "
                                                   "booted with systemd as init system (PID 1). Can't operate."}));
        // The version query comes first and serves as the test for a reachable manager. When it
        // fails the install ends there, before it writes or enables anything.
        EXPECT_EQ(unreachable.Calls().size(), 1u);
    }
    m_systemctl.SetStartFails();
    Install();
    // The unit was created without trouble, yet no message says so: success is reported only for
    // the start, and here the failed start is the single notice.
    EXPECT_EQ(NoticeTexts(), (std::vector<std::string>{"Kavrin Dienst konnte nicht gestartet werden"}));
    EXPECT_EQ(m_notices[0].icon, MessageIcon::Error);

    m_notices.clear();
    std::filesystem::remove_all(m_systemctl.UnitFolder());
    Install(); // the unit can be neither written nor found
    // Only the last notice is checked. The unit that could not be written is no reason to stop by
    // itself; the install ends when the service is not found either.
    EXPECT_EQ(NoticeTexts().back(), "Kavrin Dienst konnte nicht geöffnet werden");
}

TEST_F(ServiceSetupTest, RemoveWaitsWhileTheServiceStopsThenRemovesIt)
{
    Install();
    m_notices.clear();
    // The calls of the install are in the same record, so their number is noted and cut off below
    // to leave those of the removal.
    const std::size_t before = m_systemctl.Calls().size();
    Remove();
    const auto all = m_systemctl.Calls();
    const std::vector<std::string> calls(all.begin() + static_cast<long>(before), all.end());
    // "stop --no-block" returns before the service has stopped, so its state is asked again until
    // it is down. Only then is it disabled. The reload comes last, so that systemd forgets the
    // unit.
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "show --property=Version --value",
                         "show --property=LoadState --value kavrin.service",
                         "stop --no-block kavrin.service",
                         "show --property=ActiveState --value kavrin.service",
                         "show --property=ActiveState --value kavrin.service",
                         "show --property=ActiveState --value kavrin.service",
                         "disable kavrin.service",
                         "daemon-reload",
                     }));
    // There is one pause of a second for each of the three state queries above.
    EXPECT_EQ(m_slept, (std::vector<int>{1000, 1000, 1000}));
    EXPECT_EQ(NoticeTexts(), (std::vector<std::string>{"Kavrin Dienst wurde erfolgreich entfernt"}));
    EXPECT_FALSE(std::filesystem::exists(m_systemctl.UnitFile()));
}

TEST_F(ServiceSetupTest, RemoveOfAServiceThatDoesNotStopStillRemovesIt)
{
    Install();
    m_notices.clear();
    // After the stop the service first reports that it is going down and then that it is active
    // again. That is taken as a failed stop and reported, but the removal goes on and ends with
    // its own success message.
    m_systemctl.SetStatesAfterStop({"deactivating", "active"});
    Remove();
    EXPECT_EQ(NoticeTexts(), (std::vector<std::string>{"Kavrin Dienst konnte nicht gestoppt werden",
                                                       "Kavrin Dienst wurde erfolgreich entfernt"}));
    EXPECT_FALSE(std::filesystem::exists(m_systemctl.UnitFile()));
}

TEST_F(ServiceSetupTest, RemoveOfAServiceThatIsNotInstalledSaysWhy)
{
    Remove();
    EXPECT_EQ(NoticeTexts(), (std::vector<std::string>{
                                 "Kavrin Dienst konnte nicht geöffnet werden - kavrin.service ist nicht installiert"}));
    EXPECT_EQ(m_notices[0].caption, "Fehler");
    // The two calls are the version query and the question for the load state, the same two that
    // begin a successful removal.
    EXPECT_EQ(m_systemctl.Calls().size(), 2u) << "nothing is stopped or disabled";
}

// A package put the unit of /usr/sbin/KavrinSrv in /usr/lib/systemd/system:
// the setup enables and starts that one, and a unit it wrote into the unit
// folder before (which would hide the package's) goes; an administrator's
// own unit there stays.
TEST_F(ServiceSetupTest, APackagedInstallUsesThePackagesUnitAndDropsTheSetupsOwn)
{
    test::TempFolder prefix;
    const std::string program = prefix / "sbin/KavrinSrv";
    std::filesystem::create_directories(prefix / "lib/systemd/system");
    // The unit is made for the program under the temporary prefix and later also written as the
    // setup's own. Both name the same program, which sets them apart from the administrator's unit
    // further down.
    const std::string packaged = UnitForProgram(UnitTemplate(), program);
    test::WriteTextFile(prefix / "lib/systemd/system/kavrin.service", packaged);
    // The package's unit is searched relative to the program, in lib/systemd/system beside its
    // sbin folder. For a program without such a unit the answer is an empty string, and the setup
    // writes one itself.
    EXPECT_EQ(PackagedUnitFor(program), prefix / "lib/systemd/system/kavrin.service");
    EXPECT_EQ(PackagedUnitFor(kProgram), "");
    m_systemctl.SetPackagedUnit();
    // The fixture's MakeSetup() uses kProgram, which has no packaged unit, so this test needs a
    // setup with its own program path.
    const auto setup = [&] {
        return ServiceSetup(m_manager, program, std::string(UnitTemplate()),
                            [this](const SetupNotice& n) { m_notices.push_back(n); }, [](int) {});
    };

    // The setup's own, from before, enabled then.
    test::WriteTextFile(m_systemctl.UnitFile(), packaged);
    std::filesystem::create_directories(std::filesystem::path(m_systemctl.WantsLink()).parent_path());
    // The link is what an earlier "enable" would have left behind: it leads to the setup's unit
    // file, which the install is about to delete.
    std::filesystem::create_symlink(m_systemctl.UnitFile(), m_systemctl.WantsLink());
    setup().Install();
    EXPECT_FALSE(std::filesystem::exists(m_systemctl.UnitFile()));
    // It was disabled before it went: the boot target's link leads to a
    // unit, never to the deleted file.
    std::vector<std::string> calls = kInstallCalls;
    // The extra call belongs directly after the version query and before the reload. Disabling
    // needs the old unit still in place, and the later "enable" then makes the link anew.
    calls.insert(calls.begin() + 1, "disable kavrin.service");
    EXPECT_EQ(m_systemctl.Calls(), calls);
    // exists() follows links, so it is true only when the file at the other end is there too.
    EXPECT_TRUE(std::filesystem::exists(m_systemctl.WantsLink())) << "no dangling link";
    EXPECT_EQ(NoticeTexts(), (std::vector<std::string>{"Kavrin Dienst erfolgreich gestartet"}));

    // Installed again (after a reinstall, say): still no unit of its own.
    m_notices.clear();
    // Without this the service would still count as running from the first install, and the second
    // would end with the warning instead of a start.
    m_systemctl.SetActiveState("inactive");
    setup().Install();
    EXPECT_FALSE(std::filesystem::exists(m_systemctl.UnitFile()));
    EXPECT_TRUE(std::filesystem::exists(m_systemctl.WantsLink()));
    EXPECT_EQ(NoticeTexts(), (std::vector<std::string>{"Kavrin Dienst erfolgreich gestartet"}));

    // This unit starts a different program, so it is not one the setup wrote. It has to come
    // through an install and a removal unchanged, even though it has the very name and place of
    // the setup's own file.
    const std::string own = "[Service]\nExecStart=/usr/local/bin/my-kavrin\n";
    test::WriteTextFile(m_systemctl.UnitFile(), own);
    m_systemctl.SetActiveState("inactive");
    setup().Install();
    setup().Remove();
    EXPECT_EQ(test::ReadTextFile(m_systemctl.UnitFile()), own);
}

TEST(RunProgram, OutputExitCodeStartFailureAndTimeLimit)
{
    // Both output streams are collected separately. A program that ran but ended with 3 counts as
    // started and not as succeeded, so callers have to look at both.
    ProgramRun run = RunProgram("/bin/sh", {"-c", "echo out; echo err >&2; exit 3"}, 10000);
    EXPECT_TRUE(run.started);
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_EQ(run.output, "out\n");
    EXPECT_EQ(run.errors, "err\n");
    EXPECT_FALSE(run.Succeeded());

    // A program that cannot be started is no exception: started is false and the reason stands in
    // startError.
    run = RunProgram("/nonexistent/program", {}, 10000);
    EXPECT_FALSE(run.started);
    EXPECT_NE(run.startError.find("No such file"), std::string::npos) << run.startError;

    int waits = 0;
    // The limit of 300 ms ends a program that would sleep for 30 seconds. Since it never ended by
    // itself, the exit code is -1. The callback has to run at least three times in that span, so
    // the wait goes in short slices, in which a caller can keep its window alive.
    run = RunProgram("/bin/sh", {"-c", "sleep 30"}, 300, [&] { ++waits; });
    EXPECT_TRUE(run.timedOut);
    EXPECT_EQ(run.exitCode, -1);
    EXPECT_GT(waits, 2);

    // More output than is kept neither blocks the program nor grows past the cap.
    run = RunProgram("/bin/sh", {"-c", "head -c 1000000 /dev/zero"}, 10000);
    EXPECT_TRUE(run.Succeeded());
    // Of the 1000000 bytes the first 65536 are kept. The rest still has to be read and dropped, as
    // a full pipe would hold up the program until the time limit.
    EXPECT_EQ(run.output.size(), 64u * 1024);
}

} // namespace
} // namespace kavrin::configui
