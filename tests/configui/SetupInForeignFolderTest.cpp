// The setup program run by root (as the administrator does) in a program
// folder that belongs to the service's user, who has put links or second
// names of other files there in place of the registry file and its journal:
// it hands none of those files over, changes none of them, and leaves no
// file of root's in the folder.
#include "tests/support/ChildProcess.h"
#include "tests/support/ForeignFolder.h"
#include "tests/support/TextFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

namespace kavrin::test {
namespace {

namespace fs = std::filesystem;

const fs::path kBuild = KAVRIN_BINARY_DIR;

// Whether `done` holds within `timeoutMs`.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    do {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

bool WaitForText(const fs::path& file, const std::string& text, int timeoutMs)
{
    return WaitUntil(
        [&] {
            std::error_code ec;
            return fs::exists(file, ec) && ReadTextFile(file).find(text) != std::string::npos;
        },
        timeoutMs);
}

// The owner of the file itself (not of what a link leads to); -1 when none.
long OwnerOf(const fs::path& file)
{
    struct stat st {};
    return ::lstat(file.c_str(), &st) == 0 ? static_cast<long>(st.st_uid) : -1;
}

TEST(SetupInForeignFolder, RootHandsOverNothingThatTheFoldersUserPutThere)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the setup gives the registry away only as root";
    struct Case {
        const char* what;
        std::function<void(ForeignFolder&)> plant;
        // The file whose hand-over the setup refuses; none: the setup
        // makes its registry file anew and hands that over.
        const char* refused;
        bool hardLinkInside = false; // a second name of root's file is root's
    };
    const Case cases[] = {
        {"the registry file a link to a file of root's",
         [](ForeignFolder& f) { f.PlantLink("registry.db", f.RootFile("shadow", "root:$6$secret:19000::::::\n")); },
         "registry.db"},
        {"the journal files links to files of root's, one not there yet",
         [](ForeignFolder& f) {
             f.PlantLink("registry.db-wal", f.RootFile("wal", "root's own\n"));
             f.PlantLink("registry.db-shm", f.MissingRootFile("shm"));
         },
         nullptr},
        {"the registry file a second name of a file of root's",
         [](ForeignFolder& f) {
             f.PlantHardLink("registry.db", f.RootFile("passwd", "root:x:0:0::/root:/bin/sh\n"));
         },
         "registry.db", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ForeignFolder folder;
        c.plant(folder);
        const fs::path output = folder.Beside("out") / "setup.out";
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::setenv("KAVRIN_HOME", folder.Home().c_str(), 1);
        ::unsetenv("KAVRIN_REGISTRY");
        {
            // The hand-over comes before the dialog, which waits for the
            // user: the process is ended once it reported the refusal.
            BackgroundProcess setup(
                {(kBuild / "service/KavrinSetup").string(), (kBuild / "service/KavrinSrv").string()}, output.string());
            if (c.refused) {
                const std::string refusal =
                    "KavrinSetup: " + (folder.Home() / c.refused).string() + " ist keine eigene Datei";
                EXPECT_TRUE(WaitForText(output, refusal, 30000)) << ReadTextFile(output);
            } else {
                const auto given = [&] {
                    return OwnerOf(folder.Home() / "registry.db") == static_cast<long>(folder.User());
                };
                EXPECT_TRUE(WaitUntil(given, 30000)) << ReadTextFile(output);
            }
        }
        ::unsetenv("KAVRIN_HOME");
        EXPECT_EQ(folder.ChangesOutside(), "");
        std::vector<std::string> expectedRoots;
        if (c.hardLinkInside)
            expectedRoots.push_back((folder.Home() / c.refused).string());
        EXPECT_EQ(folder.RootOwnedInside(), expectedRoots);
    }
}

} // namespace
} // namespace kavrin::test
