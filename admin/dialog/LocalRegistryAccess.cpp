// Asking the system whether this user may write the registry file and its
// folder (access(2) answers for the real user, who runs KavrinAdmin).
#include "admin/dialog/LocalRegistryAccess.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <unistd.h>

namespace kavrin::adminui {

namespace {

std::string Refusal(const std::string& path, int error) { return path + ": " + std::strerror(error); }

} // namespace

LocalRegistryAccess CheckLocalRegistryAccess(const std::string& registryFile)
{
    std::string folder = std::filesystem::path(registryFile).parent_path().string();
    if (folder.empty())
        folder = ".";
    // The registry writes a journal beside its file: the folder must take
    // new files too.
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        return {false, Refusal(folder, errno)};
    if (::access(registryFile.c_str(), W_OK) != 0 && errno != ENOENT)
        return {false, Refusal(registryFile, errno)};
    return {true, {}};
}

} // namespace kavrin::adminui
