// The setup program run by root (as the administrator does) in a program
// folder that belongs to the service's user, who has put links, second
// names of other files or FIFOs there in place of the registry file and its
// journals: it opens, hands over and changes none of those files, does not
// hang on a FIFO, and leaves no file of root's in the folder.
#include "tests/support/ChildProcess.h"
#include "tests/support/ForeignFolder.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TextFile.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

// The bytes of a small SQLite database of another program's.
std::string AnotherDatabase(const fs::path& scratch)
{
    const fs::path file = scratch / "other.db";
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "CREATE TABLE accounts(name TEXT); INSERT INTO accounts VALUES('root');", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    std::string bytes = ReadTextFile(file);
    fs::remove(file);
    return bytes;
}

// A FIFO `name` in the folder, the user's.
void PlantFifo(const ForeignFolder& f, const std::string& name)
{
    const fs::path fifo = f.Home() / name;
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(::chown(fifo.c_str(), f.User(), f.Group()), 0);
}

TEST(SetupInForeignFolder, RootHandsOverNothingThatTheFoldersUserPutThere)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the setup gives the registry away only as root";
    // Second names are made by root here: they stand in for a host that
    // lets any user link to another's file (fs.protected_hardlinks=0).
    struct Case {
        const char* what;
        std::function<void(ForeignFolder&)> plant;
        // The file whose hand-over the setup refuses; none: the setup
        // makes its registry file anew and hands that over.
        const char* refused;
        // Second names of root's files, which may stay in the folder as
        // root's (the database library may also remove a journal's name).
        std::vector<const char*> rootsInside = {};
    };
    TempFolder scratch;
    const std::string database = AnotherDatabase(scratch.path());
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
         "registry.db", {"registry.db"}},
        {"the registry file a second name of another database of root's",
         [&](ForeignFolder& f) { f.PlantHardLink("registry.db", f.RootFile("accounts.db", database)); },
         "registry.db", {"registry.db"}},
        {"the journal files second names of files of root's",
         [](ForeignFolder& f) {
             f.PlantHardLink("registry.db-wal", f.RootFile("wal", std::string(4096, 'w')));
             f.PlantHardLink("registry.db-shm", f.RootFile("shm", std::string(32768, 's')));
         },
         nullptr, {"registry.db-wal", "registry.db-shm"}},
        {"the registry file a FIFO", [](ForeignFolder& f) { PlantFifo(f, "registry.db"); }, "registry.db"},
        {"the journal files FIFOs",
         [](ForeignFolder& f) {
             PlantFifo(f, "registry.db-wal");
             PlantFifo(f, "registry.db-shm");
         },
         nullptr},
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
        for (const std::string& root : folder.RootOwnedInside()) {
            const bool planted = std::any_of(c.rootsInside.begin(), c.rootsInside.end(), [&](const char* name) {
                return root == (folder.Home() / name).string();
            });
            EXPECT_TRUE(planted) << root << " is root's";
        }
    }
}

} // namespace
} // namespace kavrin::test
