// Handing the registry file back to the service's user.
#include "configui/logic/RegistryOwner.h"

#include "platform/registry/Registry.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace kavrin::configui {

bool GiveRegistryToFolderOwner(std::string& error)
{
    CloseRegistry();
    if (::geteuid() != 0)
        return true;
    const std::string file = RegistryPath();
    struct stat folder{};
    if (::stat(std::filesystem::path(file).parent_path().c_str(), &folder) != 0 || folder.st_uid == 0)
        return true;
    for (const std::string& name : {file, file + "-wal", file + "-shm"}) {
        if (::chown(name.c_str(), folder.st_uid, folder.st_gid) != 0) {
            if (errno == ENOENT)
                continue;
            error = name + ": " + std::strerror(errno);
            return false;
        }
        if (::chmod(name.c_str(), 0640) != 0) {
            error = name + ": " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

} // namespace kavrin::configui
