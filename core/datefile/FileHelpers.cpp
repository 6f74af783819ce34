/*
 * Answers questions about paths through stat, lists a folder through readdir, and runs the
 * registration entry of a shared library. ListDirectory splits its pattern into folder and mask,
 * lets MatchWildcard judge each entry name, and then asks IsFolder which kind the entry is. The
 * functions share no state and report failure through their return values.
 */
#include "core/datefile/FileHelpers.h"

#include "core/datefile/Wildcard.h"

#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>

namespace {

// Owns the directory handle so that each return path of ListDirectory closes it. Copying is
// disabled because two owners would close the same handle twice.
class DirectoryStream {
public:
    explicit DirectoryStream(const std::string& path) : m_dir(::opendir(path.c_str())) {}
    ~DirectoryStream()
    {
        if (m_dir)
            ::closedir(m_dir);
    }
    DirectoryStream(const DirectoryStream&) = delete;
    DirectoryStream& operator=(const DirectoryStream&) = delete;
    DIR* get() const { return m_dir; }

private:
    DIR* m_dir;
};

// Uses the type readdir supplies and calls stat just for links and for file systems that report no
// type. A link whose target is missing fails stat and so counts as a non-folder.
bool IsFolder(const std::string& folder, const dirent& entry)
{
    if (entry.d_type == DT_DIR)
        return true;
    if (entry.d_type != DT_UNKNOWN && entry.d_type != DT_LNK)
        return false;
    // A link counts as what it points to, as the design's search reports it.
    struct stat st {};
    const std::string path = folder + "/" + entry.d_name;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

bool FileExists(const std::string& path)
{
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

bool ListDirectory(std::vector<std::string>& names, std::string_view pattern, bool folders)
{
    names.clear();
    const std::size_t slash = pattern.rfind('/');
    std::string folder;
    if (slash == std::string_view::npos)
        folder.assign(".");
    else if (slash == 0)
        folder.assign("/");
    else
        folder.assign(pattern.data(), slash);
    const std::string_view mask = slash == std::string_view::npos ? pattern : pattern.substr(slash + 1);
    if (mask.empty())
        return false;

    DirectoryStream dir(folder);
    if (!dir.get())
        return false;
    bool found = false;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view name(entry->d_name);
        if (!kavrin::MatchWildcard(mask, name))
            continue;
        // Set before the dot names and the wrong kind are dropped, so "*" on an empty folder
        // returns true with no names.
        found = true;
        if (name == "." || name == "..")
            continue;
        if (IsFolder(folder, *entry) == folders)
            names.emplace_back(name);
    }
    return found;
}

int GetFileSize32(const std::string& path)
{
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0)
        return 0;
    // Sizes wrap modulo 2^32 and the top bit becomes the sign: 3221225472 bytes gives -1073741824,
    // and exactly 4294967296 bytes gives 0, the same as a missing file.
    return static_cast<int>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(st.st_size)));
}

bool RegisterComServer(const std::string& libraryFile)
{
    void* library = ::dlopen(libraryFile.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return false;
    using RegisterFn = long (*)();
    // The lookup uses the plain symbol name, so the library must export the entry with C linkage.
    auto* entry = reinterpret_cast<RegisterFn>(::dlsym(library, "DllRegisterServer"));
    if (!entry)
        return false; // the library stays loaded, as in the design
    // The entry's result is not consulted; true means that it was called. The library may be
    // released only after the call returns.
    entry();
    ::dlclose(library);
    return true;
}
