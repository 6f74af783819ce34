// Handing over to the setup program.
#include "service/entry/InteractiveStart.h"

#include "platform/GraphicalDisplay.h"
#include "platform/ProgramFolder.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <unistd.h>

namespace kavrin {

namespace {

constexpr const char* kSetupProgram = "KavrinSetup";
constexpr const char* kDesktopPackage = "kavrin-desktop";

} // namespace

// The display is checked before the setup program is looked for, so a headless machine gets the
// hint and the usage, whether or not the setup program is installed.
int RunInteractive(void (*printUsage)())
{
    if (const std::optional<std::string> problem = DisplayProblem()) {
        std::fputs(SetupDisplayHint("KavrinSrv", *problem).c_str(), stderr);
        if (printUsage)
            printUsage();
        return 2;
    }
    std::string self = ExecutablePath();
    if (self.empty()) {
        std::fprintf(stderr, "KavrinSrv: cannot find its own program file (is /proc mounted?)\n");
        return 1;
    }
    // Built from this program's own folder, so neither PATH nor the current directory decides
    // which setup program runs.
    std::string setup = (std::filesystem::path(self).parent_path() / kSetupProgram).string();
    // The second entry hands over this program's path. Both strings must stay alive and unchanged
    // until execv, which takes their buffers directly.
    char* const argv[] = {setup.data(), self.data(), nullptr};
    ::execv(setup.c_str(), argv);
    // Reached only when execv failed. The value is saved first because later library calls may
    // change errno.
    const int error = errno;
    // The desktop programs come in a package of their own, which a
    // headless server goes without.
    if (error == ENOENT)
        std::fprintf(stderr, "KavrinSrv: the setup program %s is not installed: install the package %s\n",
                     setup.c_str(), kDesktopPackage);
    else
        std::fprintf(stderr, "KavrinSrv: cannot start the setup program %s: %s\n", setup.c_str(),
                     std::strerror(error));
    return 1;
}

} // namespace kavrin
