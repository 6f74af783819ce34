// The check of every file SQLite opens as root in another user's folder.
#include "platform/registry/GuardedFileOpen.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace kavrin::registry_detail {
namespace {

using OpenCall = int (*)(const char*, int, int);

OpenCall g_plainOpen = nullptr;
thread_local std::string t_refused;

// A file just looked at through O_PATH, closed on every way out.
class PathHandle {
public:
    explicit PathHandle(int fd) : m_fd(fd) {}
    ~PathHandle()
    {
        if (m_fd >= 0)
            (void)::close(m_fd);
    }
    PathHandle(const PathHandle&) = delete;
    PathHandle& operator=(const PathHandle&) = delete;
    [[nodiscard]] int Get() const { return m_fd; }

private:
    int m_fd;
};

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

int Refuse(const char* path, const char* why)
{
    t_refused = std::string(path) + ": " + why;
    errno = EACCES;
    return -1;
}

// What the check says of the file behind `fd`; null when it may be opened.
const char* Objection(const struct stat& st, int flags, uid_t folderUser)
{
    // SQLite opens the folder itself to make a deletion durable.
    if (S_ISDIR(st.st_mode))
        return (flags & O_ACCMODE) == O_RDONLY ? nullptr : "a folder";
    if (S_ISLNK(st.st_mode))
        return "a link";
    if (!S_ISREG(st.st_mode))
        return "no regular file";
    if (st.st_nlink != 1)
        return "a second name of another file";
    if (st.st_uid != folderUser && st.st_uid != 0)
        return "a file of another user";
    return nullptr;
}

int GuardedOpen(const char* path, int flags, int mode)
{
    if (::geteuid() != 0 || !path)
        return g_plainOpen(path, flags, mode);
    struct stat folder {};
    if (::stat(FolderOf(path).c_str(), &folder) != 0 || folder.st_uid == 0)
        return g_plainOpen(path, flags, mode);
    // A name that changes between the looks is looked at again; a user who
    // keeps changing it only makes the open fail.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const PathHandle seen(::open(path, O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (seen.Get() < 0) {
            if (errno != ENOENT || !(flags & O_CREAT))
                return -1;
            const int made = g_plainOpen(path, flags | O_EXCL | O_NOFOLLOW | O_NOCTTY, mode);
            if (made < 0 && errno == EEXIST)
                continue;
            if (made >= 0 && ::fchown(made, folder.st_uid, folder.st_gid) != 0) {
                const int error = errno;
                (void)::close(made);
                errno = error;
                return -1;
            }
            return made;
        }
        struct stat st {};
        if (::fstat(seen.Get(), &st) != 0)
            return -1;
        if (const char* objection = Objection(st, flags, folder.st_uid))
            return Refuse(path, objection);
        // The file just checked, not whatever the name leads to by now.
        const std::string self = "/proc/self/fd/" + std::to_string(seen.Get());
        return g_plainOpen(self.c_str(), flags & ~(O_CREAT | O_EXCL | O_NOFOLLOW), mode);
    }
    return Refuse(path, "changed while it was looked at");
}

} // namespace

bool GuardFileOpens()
{
    static const bool guarded = [] {
        sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
        if (!vfs || vfs->iVersion < 3 || !vfs->xGetSystemCall || !vfs->xSetSystemCall)
            return false;
        g_plainOpen = reinterpret_cast<OpenCall>(vfs->xGetSystemCall(vfs, "open"));
        if (!g_plainOpen)
            return false;
        return vfs->xSetSystemCall(vfs, "open", reinterpret_cast<sqlite3_syscall_ptr>(&GuardedOpen)) == SQLITE_OK;
    }();
    return guarded;
}

std::string TakeRefusedOpen()
{
    std::string refused;
    refused.swap(t_refused);
    return refused;
}

} // namespace kavrin::registry_detail
