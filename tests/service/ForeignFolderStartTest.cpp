// KavrinSrv in a program folder that belongs to another user, who has put
// links to other files in place of the files the service writes and reads
// there: started by hand as root it refuses with the command that runs it
// as that user, before it opens anything there; run as that user it works
// without writing, emptying or reading through any of those links.
#include "core/config/Kavrin_Configuration.h"
#include "platform/registry/Registry.h"
#include "tests/service/ServiceTestSupport.h"
#include "tests/support/ForeignFolder.h"
#include "tests/support/FreeLoopbackPorts.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>

namespace kavrin::test {
namespace {

namespace fs = std::filesystem;

// The files the service writes or replaces by name in its folder.
const char* const kFolderFiles[] = {"KavrinSrv.log", "scanresult.txt", "Messages.tmp", "msguids.tmp",
                                    "msgids.tmp",    "ipcache.tmp",    "mailstats.csv"};

ServiceProcess::Options OptionsIn(const ForeignFolder& folder, const std::string& word)
{
    ServiceProcess::Options options;
    options.home = folder.Home();
    options.args = {word};
    options.output = folder.Beside("out") / (word + ".out");
    options.environment = {"KAVRIN_RUNDIR=" + folder.Beside("run").string()};
    return options;
}

TEST(ForeignFolderStart, StartedByHandAsRootItRefusesAndTouchesNothing)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only a start by root is refused";
    for (const std::string word : {"debug", "service"}) {
        SCOPED_TRACE(word);
        ForeignFolder folder;
        for (const char* name : kFolderFiles)
            folder.PlantLink(name, folder.RootFile(name, std::string("root's ") + name + "\n"));
        folder.PlantLink("scanresultn.txt", folder.MissingRootFile("scanresultn.txt"));
        folder.PlantLink("registry.db", folder.RootFile("registry.db", "root's registry\n"));

        ServiceProcess service(OptionsIn(folder, word));
        EXPECT_EQ(service.WaitForExit(kStartMs), 1) << service.Output();
        const std::string refusal = "KavrinSrv: the program folder belongs to nobody: run it as that user:\n"
                                    "  runuser -u nobody -- " + ServiceProcess::Binary().string() + " " + word + "\n";
        EXPECT_NE(service.Output().find(refusal), std::string::npos) << service.Output();
        EXPECT_EQ(folder.ChangesOutside(), "");
        EXPECT_EQ(folder.RootOwnedInside(), std::vector<std::string>{});
    }
}

TEST(ForeignFolderStart, RootRefusesEveryFolderItWouldWriteInThatAnotherUserHolds)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only a start by root is refused";
    // Each case: a program folder of root's, and one folder root would write
    // in that another user (nobody) holds, or holds a folder above.
    struct Case {
        const char* what;
        const char* firstLine;
        std::function<void(ForeignFolder&, ServiceProcess::Options&)> arrange;
    };
    const auto rootsFolder = [](const fs::path& path) {
        fs::create_directory(path);
        fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
        return path;
    };
    const Case cases[] = {
        {"the program folder root's, in a folder of the user's",
         "KavrinSrv: the program folder lies in a folder that belongs to nobody: run it as that user:\n",
         [&](ForeignFolder& f, ServiceProcess::Options& o) {
             o.home = rootsFolder(f.Home() / "program");
             o.environment = {"KAVRIN_RUNDIR=" + o.home.string()};
         }},
        {"the run folder the user's", "KavrinSrv: the run folder belongs to nobody: run it as that user:\n",
         [&](ForeignFolder& f, ServiceProcess::Options& o) {
             o.home = rootsFolder(f.Home().parent_path() / "program");
             o.environment = {"KAVRIN_RUNDIR=" + f.Home().string()};
         }},
        {"the registry's folder the user's", "KavrinSrv: the registry's folder belongs to nobody: run it as that user:\n",
         [&](ForeignFolder& f, ServiceProcess::Options& o) {
             o.home = rootsFolder(f.Home().parent_path() / "program");
             o.environment = {"KAVRIN_RUNDIR=" + o.home.string()};
             o.registry = f.Home() / "registry.db";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ForeignFolder folder;
        ServiceProcess::Options options;
        options.args = {"debug"};
        options.output = folder.Beside("out") / "debug.out";
        c.arrange(folder, options);
        ServiceProcess service(options);
        EXPECT_EQ(service.WaitForExit(kStartMs), 1) << service.Output();
        EXPECT_NE(service.Output().find(c.firstLine), std::string::npos) << service.Output();
        // Nothing was made anywhere: the program folder is still empty, and
        // nothing of root's appeared in the user's folder but what the test
        // put there.
        EXPECT_TRUE(fs::is_empty(options.home)) << options.home;
        std::vector<std::string> expected;
        if (options.home.parent_path() == folder.Home())
            expected.push_back(options.home.string());
        EXPECT_EQ(folder.RootOwnedInside(), expected);
    }
}

TEST(ForeignFolderStart, RunAsTheFoldersUserItWritesAndReadsThroughNoLink)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run the service as another user";
    ForeignFolder folder;
    // The configuration, the user's like everything of the folder.
    const fs::path registry = folder.Home() / "registry.db";
    ServiceHome base;
    SetRegistryPath(registry.string());
    ASSERT_TRUE(base.BaseConfiguration(PickFreeLoopbackPort()).SaveToRegistry());
    SetRegistryPath({});
    ASSERT_EQ(::chown(registry.c_str(), folder.User(), folder.Group()), 0);
    for (const char* name : kFolderFiles)
        folder.PlantLink(name, folder.UserFile(name, std::string("their own ") + name + "\n"));
    folder.PlantLink("scanresultn.txt", folder.UserFile("scanresultn.txt", "their own names\n"));

    ServiceProcess::Options options = OptionsIn(folder, "debug");
    options.launcher = {"/usr/bin/setpriv", "--reuid=" + std::to_string(folder.User()),
                        "--regid=" + std::to_string(folder.Group()), "--clear-groups", "--"};
    ServiceProcess service(options);
    ASSERT_NE(AdminChannelPort(service), 0u) << service.Output();
    service.Signal(SIGTERM);
    EXPECT_EQ(service.WaitForExit(kCycleMs), 0) << service.Output();
    EXPECT_EQ(folder.ChangesOutside(), "");
    EXPECT_EQ(folder.RootOwnedInside(), std::vector<std::string>{});
}

} // namespace
} // namespace kavrin::test
