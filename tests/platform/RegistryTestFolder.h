// A private registry file in a fresh temporary folder for one test; the
// registry goes back to its default file and the folder is removed after.
// The file can be made one that this process may read but not write, as
// a user in the service's group finds it.
#pragma once

#include "platform/registry/Registry.h"

#include <cstdlib>
#include <filesystem>
#include <pwd.h>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace kavrin::test {

// Reopens the registry file `file` (the one in use) as one this process may
// only read: the file loses its write permissions, and as root (which
// writes whatever the modes say) it is opened under the id of "nobody", so
// the connection holds it read-only for good. False when that cannot be
// done here.
[[nodiscard]] inline bool ReopenRegistryReadOnly(const std::filesystem::path& file)
{
    namespace fs = std::filesystem;
    CloseRegistry();
    std::error_code ec;
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read, ec);
    // The journal files beside it are made by whoever opens it first.
    fs::permissions(file.parent_path(), fs::perms::all, ec);
    if (ec)
        return false;
    const uid_t root = ::geteuid();
    if (root == 0) {
        const passwd* nobody = ::getpwnam("nobody");
        if (::seteuid(nobody ? nobody->pw_uid : 65534) != 0)
            return false;
    }
    HKEY top;
    const bool opened = RegistryOpenKey(HKEY_LOCAL_MACHINE, "", top) == registry_error::Success;
    if (root == 0 && ::seteuid(root) != 0)
        throw std::runtime_error("cannot become root again");
    return opened;
}

// Gives the file its write permissions back and reopens it for writing.
inline void ReopenRegistryWritable(const std::filesystem::path& file)
{
    namespace fs = std::filesystem;
    CloseRegistry();
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
}

class RegistryTestFolder {
public:
    RegistryTestFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "kavrin-reg-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        m_folder = pattern;
        SetRegistryPath((m_folder / "registry.db").string());
    }
    ~RegistryTestFolder()
    {
        SetRegistryPath({});
        std::error_code ec;
        std::filesystem::remove_all(m_folder, ec);
    }
    RegistryTestFolder(const RegistryTestFolder&) = delete;
    RegistryTestFolder& operator=(const RegistryTestFolder&) = delete;

    const std::filesystem::path& folder() const { return m_folder; }

    // Reopens the registry file as one this process may only read
    // (ReopenRegistryReadOnly below). False when that cannot be done here.
    [[nodiscard]] bool ReopenReadOnly() { return ReopenRegistryReadOnly(file()); }
    std::string file() const { return (m_folder / "registry.db").string(); }

private:
    std::filesystem::path m_folder;
};

} // namespace kavrin::test
