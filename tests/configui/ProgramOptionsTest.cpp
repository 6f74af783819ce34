// Every program answers "--help" and "--version" on standard output with
// exit status 0 (the version from the project's one version), refuses a
// word it does not know with exit status 2, and a program with windows says
// without a display that it needs one instead of failing inside the toolkit.
#include "platform/ProgramOptions.h"
#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kavrin {
namespace {

namespace fs = std::filesystem;

const fs::path kBuild = KAVRIN_BINARY_DIR;

// Runs a program with no display named, so that none of them can open a
// window whatever it does with its arguments.
int RunWithoutDisplay(const std::vector<std::string>& argv, std::string& output)
{
    std::vector<std::string> command = {"/usr/bin/env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY",
                                        "-u", "QT_QPA_PLATFORM"};
    command.insert(command.end(), argv.begin(), argv.end());
    output.clear();
    return test::RunCommand(command, &output);
}

TEST(ProgramOptions, EveryProgramPrintsItsHelpAndVersionAndRefusesAnUnknownWord)
{
    const struct {
        const char* name;
        fs::path binary;
        // The exit status for an unknown option; every program refuses it.
        int unknown;
    } programs[] = {
        {"KavrinSrv", kBuild / "service/KavrinSrv", 2},
        {"KavrinSetup", kBuild / "service/KavrinSetup", 2},
        {"KavrinAdmin", kBuild / "admin/KavrinAdmin", 2},
        {"KavrinAvProbe", kBuild / "lib/kavrin/KavrinAvProbe", 2},
        {"KavrinAvPublish", kBuild / "avengine/KavrinAvPublish", 2},
        {"AdminScreenshots", kBuild / "admin/AdminScreenshots", 2},
        {"ConfigScreenshots", kBuild / "configui/ConfigScreenshots", 2},
    };
    std::string output;
    for (const auto& program : programs) {
        SCOPED_TRACE(program.name);
        ASSERT_TRUE(fs::exists(program.binary)) << program.binary;
        for (const char* help : {"--help", "-h"}) {
            EXPECT_EQ(RunWithoutDisplay({program.binary.string(), help}, output), 0) << output;
            EXPECT_NE(output.find(std::string("usage: ") + program.name), std::string::npos) << output;
        }
        EXPECT_EQ(RunWithoutDisplay({program.binary.string(), "--version"}, output), 0) << output;
        EXPECT_EQ(output, VersionText(program.name));
        EXPECT_EQ(RunWithoutDisplay({program.binary.string(), "verison", "x", "y"}, output), program.unknown)
            << output;
        EXPECT_NE(output.find("usage: "), std::string::npos) << output;
    }
    EXPECT_EQ(VersionText("KavrinSrv"), std::string("KavrinSrv (Kavrin) ") + KAVRIN_PROJECT_VERSION + "\n");
}

TEST(ProgramOptions, KavrinSrvNamesTheWordItDoesNotKnow)
{
    std::string output;
    EXPECT_EQ(RunWithoutDisplay({(kBuild / "service/KavrinSrv").string(), "install"}, output), 2);
    EXPECT_NE(output.find("KavrinSrv: unknown command word \"install\""), std::string::npos) << output;
    EXPECT_NE(output.find("usage: KavrinSrv debug | service"), std::string::npos) << output;
}

// A wrong argument is named, with the usage, and ends the program with
// exit status 2, whatever the program and wherever the argument stands.
TEST(ProgramOptions, EveryProgramNamesTheArgumentItRefuses)
{
    const struct {
        fs::path binary;
        std::vector<std::string> arguments;
        std::string named;
    } cases[] = {
        {kBuild / "service/KavrinSrv", {"-debug", "--x"}, "KavrinSrv: unknown argument \"--x\""},
        {kBuild / "service/KavrinSrv", {"cycle", "now"}, "KavrinSrv: unknown argument \"now\""},
        // A bare word is the path of KavrinSrv only where there is one.
        {kBuild / "service/KavrinSetup", {"verison"},
         "KavrinSetup: unknown argument \"verison\" - no KavrinSrv program at that path"},
        {kBuild / "service/KavrinSetup", {"--x"}, "KavrinSetup: unknown argument \"--x\""},
        {kBuild / "admin/KavrinAdmin", {"verison"}, "KavrinAdmin: unknown argument \"verison\""},
        {kBuild / "lib/kavrin/KavrinAvProbe", {}, "KavrinAvProbe: a plug-in file is needed"},
        {kBuild / "lib/kavrin/KavrinAvProbe", {"--x"}, "KavrinAvProbe: unknown argument \"--x\""},
        {kBuild / "avengine/KavrinAvPublish", {"--kye", "k", "e", "d"}, "KavrinAvPublish: unknown argument \"--kye\""},
        {kBuild / "avengine/KavrinAvPublish", {"--key", "k"}, "KavrinAvPublish: --key takes a key file"},
        {kBuild / "avengine/KavrinAvPublish", {}, "KavrinAvPublish: an option is needed"},
    };
    std::string output;
    for (const auto& c : cases) {
        std::vector<std::string> command = {c.binary.string()};
        command.insert(command.end(), c.arguments.begin(), c.arguments.end());
        SCOPED_TRACE(c.named);
        EXPECT_EQ(RunWithoutDisplay(command, output), 2) << output;
        EXPECT_EQ(output.rfind(c.named, 0), 0u) << output;
        EXPECT_NE(output.find("\nusage: "), std::string::npos) << output;
    }
}

// A display that is named but cannot be opened is no display: the program
// says so instead of aborting inside the toolkit.
TEST(ProgramOptions, AProgramWithWindowsSaysWhenItsDisplayCannotBeOpened)
{
    const struct {
        fs::path binary;
        const char* hint;
    } programs[] = {
        {kBuild / "admin/KavrinAdmin", "KavrinAdmin: the administrator window needs a graphical display, and the one "
                                       "named cannot be opened (DISPLAY=:4711)"},
        {kBuild / "service/KavrinSetup", "KavrinSetup: the setup dialog needs a graphical display, and the one named "
                                         "cannot be opened (DISPLAY=:4711)"},
    };
    ASSERT_FALSE(fs::exists("/tmp/.X11-unix/X4711"));
    std::string output;
    for (const auto& program : programs) {
        SCOPED_TRACE(program.binary.string());
        const std::vector<std::string> command = {"/usr/bin/env", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM",
                                                  "DISPLAY=:4711", program.binary.string()};
        output.clear();
        EXPECT_EQ(test::RunCommand(command, &output), 2) << output;
        EXPECT_NE(output.find(program.hint), std::string::npos) << output;
    }
}

TEST(ProgramOptions, KavrinAdminWithoutADisplaySaysItNeedsOne)
{
    std::string output;
    EXPECT_EQ(RunWithoutDisplay({(kBuild / "admin/KavrinAdmin").string()}, output), 2);
    EXPECT_NE(output.find("KavrinAdmin: the administrator window needs a graphical display"), std::string::npos)
        << output;
    EXPECT_EQ(output.find("Reinstalling"), std::string::npos) << output;
}

} // namespace
} // namespace kavrin
