#include "platform/ProgramFolder.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace kavrin {

std::string ProgramFolder()
{
    std::string folder;
    if (const char* home = std::getenv("KAVRIN_HOME"); home && *home) {
        folder = home;
    } else {
        const std::string exe = ExecutablePath();
        std::error_code ec;
        // Without /proc (a chroot, say) the working directory is the best guess.
        folder = exe.empty() ? std::filesystem::current_path(ec).string()
                             : std::filesystem::path(exe).parent_path().string();
        if (folder.empty())
            folder = ".";
    }
    if (folder.back() != '/')
        folder += '/';
    return folder;
}

void AnchorPathVariables()
{
    for (const char* name : {"KAVRIN_HOME", "KAVRIN_REGISTRY", "KAVRIN_RUNDIR"}) {
        const char* value = std::getenv(name);
        if (!value || !*value || *value == '/')
            continue;
        std::error_code ec;
        const auto absolute = std::filesystem::absolute(value, ec);
        if (!ec)
            ::setenv(name, absolute.c_str(), 1);
    }
}

std::string ExecutablePath()
{
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : exe.string();
}

} // namespace kavrin
