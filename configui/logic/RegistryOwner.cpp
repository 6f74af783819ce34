// Handing the registry file back to the service's user.
#include "configui/logic/RegistryOwner.h"

#include "core/FormatResourceMessage.h"
#include "core/archive/FileIo.h"
#include "core/archive/UniqueFd.h"
#include "platform/registry/Registry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace kavrin::configui {
namespace {

constexpr mode_t kRegistryMode = 0640;

// Gives one file to the user and group through a descriptor opened here,
// never by its name: the folder's user may have put a link, a second name
// of another file (a hard link) or something other than a file in its
// place, and root must not hand over what such a name leads to. Those are
// left as they are, with the reason; a missing file is no failure.
bool GiveFile(const std::string& name, uid_t user, gid_t group, std::string& error)
{
    // Non-blocking: a FIFO put in the file's place must not hold the setup.
    const UniqueFd fd(::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd) {
        if (errno == ENOENT)
            return true;
        error = errno == ELOOP ? FormatResourceMessage(TextId::RegistryFileNotGiven, name) : FileErrorText(name, errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0) {
        error = FileErrorText(name, errno);
        return false;
    }
    if (!S_ISREG(st.st_mode) || st.st_nlink != 1) {
        error = FormatResourceMessage(TextId::RegistryFileNotGiven, name);
        return false;
    }
    if ((st.st_uid != user || st.st_gid != group) && ::fchown(fd.Get(), user, group) != 0) {
        error = FileErrorText(name, errno);
        return false;
    }
    if ((st.st_mode & 07777) != kRegistryMode && ::fchmod(fd.Get(), kRegistryMode) != 0) {
        error = FileErrorText(name, errno);
        return false;
    }
    return true;
}

} // namespace

bool GiveRegistryToFolderOwner(std::string& error)
{
    CloseRegistry();
    if (::geteuid() != 0)
        return true;
    const std::string file = RegistryPath();
    struct stat folder{};
    if (::stat(std::filesystem::path(file).parent_path().c_str(), &folder) != 0 || folder.st_uid == 0)
        return true;
    for (const std::string& name : {file, file + "-wal", file + "-shm"})
        if (!GiveFile(name, folder.st_uid, folder.st_gid, error))
            return false;
    return true;
}

} // namespace kavrin::configui
