#include "platform/ProgramFolder.h"
#include "platform/control/ControlSocket.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

const std::string kCheckoutRun = std::string(KAVRIN_SOURCE_DIR) + "/run/";

} // namespace

TEST(ProgramFolder, HomeVariableElseTheFolderOfTheLayout)
{
    // This test runs from the build folder: the checkout's "run" folder,
    // where the service of a build runs.
    unsetenv("KAVRIN_HOME");
    EXPECT_EQ(kavrin::ProgramFolder(), kCheckoutRun);

    setenv("KAVRIN_HOME", "/var/lib/kavrin", 1);
    EXPECT_EQ(kavrin::ProgramFolder(), "/var/lib/kavrin/");
    setenv("KAVRIN_HOME", "/var/lib/kavrin/", 1);
    EXPECT_EQ(kavrin::ProgramFolder(), "/var/lib/kavrin/");
    setenv("KAVRIN_HOME", "", 1);
    EXPECT_EQ(kavrin::ProgramFolder(), kCheckoutRun) << "empty counts as unset";
    unsetenv("KAVRIN_HOME");
}

// Started without any environment (a desktop entry, a shell), every program
// finds the folders of the copy it belongs to, never its own bin folder.
TEST(ProgramFolder, EachLayoutHasItsFolders)
{
    kavrin::test::TempFolder root;
    const auto put = [&](const std::string& name, const std::string& text) {
        std::filesystem::create_directories((root.path() / name).parent_path());
        std::ofstream(root.path() / name) << text;
    };
    // An installed copy carries the product's own unit in its share folder.
    std::ifstream unit(std::string(KAVRIN_SOURCE_DIR) + "/service/kavrin.service");
    put("usr/share/kavrin/kavrin.service", std::string(std::istreambuf_iterator<char>(unit), {}));
    put("opt/kavrin/share/kavrin/kavrin.service", "[Service]\nEnvironment=\"KAVRIN_HOME=/srv/kavrin\"\n");
    const std::string elsewhere = root / "elsewhere/";

    const struct {
        std::string executable;
        std::string programFolder;
        std::string runFolder;
    } cases[] = {
        {root / "usr/bin/KavrinAdmin", "/var/lib/kavrin/", "/run/kavrin/"},
        {root / "usr/sbin/KavrinSrv", "/var/lib/kavrin/", "/run/kavrin/"},
        {root / "usr/sbin/KavrinSetup", "/var/lib/kavrin/", "/run/kavrin/"},
        // A unit without a run folder keeps the sockets in the program folder.
        {root / "opt/kavrin/sbin/KavrinSrv", "/srv/kavrin/", "/srv/kavrin/"},
        {std::string(KAVRIN_BINARY_DIR) + "/admin/KavrinAdmin", kCheckoutRun, kCheckoutRun},
        {std::string(KAVRIN_BINARY_DIR) + "/service/KavrinSrv", kCheckoutRun, kCheckoutRun},
        {elsewhere + "KavrinSrv", elsewhere, elsewhere},
    };
    for (const auto& c : cases) {
        const kavrin::FolderLayout layout = kavrin::DefaultFolders(c.executable);
        EXPECT_EQ(layout.programFolder, c.programFolder) << c.executable;
        EXPECT_EQ(layout.runFolder, c.runFolder) << c.executable;
    }
}

TEST(ProgramFolder, UnitEnvironmentValues)
{
    const std::string unit = "[Service]\n"
                             "Environment=KAVRIN_HOMEX=/no\n"
                             "  Environment=A=1 KAVRIN_HOME=/var/lib/kavrin \"KAVRIN_RUNDIR=/run/kavrin\"\n";
    EXPECT_EQ(kavrin::UnitEnvironmentValue(unit, "KAVRIN_HOME"), "/var/lib/kavrin");
    EXPECT_EQ(kavrin::UnitEnvironmentValue(unit, "KAVRIN_RUNDIR"), "/run/kavrin");
    EXPECT_EQ(kavrin::UnitEnvironmentValue(unit, "A"), "1");
    EXPECT_EQ(kavrin::UnitEnvironmentValue(unit, "KAVRIN_REGISTRY"), "");
}
