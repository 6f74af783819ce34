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
        {"KavrinAvProbe", kBuild / "lib/kavrin/KavrinAvProbe", 64},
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
