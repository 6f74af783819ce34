// SingleInstanceGuard: an flock on a file of the given folder.
#include "admin/app/SingleInstanceGuard.h"

#include "res/StringTable.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace kavrin::adminui {

SingleInstanceGuard::~SingleInstanceGuard()
{
    if (m_hLock >= 0)
        ::close(m_hLock); // releases the lock; the file stays for the next start
}

bool SingleInstanceGuard::Acquire(int nameId, const std::string& folder)
{
    if (const auto text = LookupString(nameId))
        m_strName = std::string(text->substr(0, text->find('\n')));
    m_strName += " Class";
    if (folder.empty())
        return true; // no folder to keep the lock in: never refuse the start
    const std::string path = folder + m_strName + ".lock";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return true; // nothing to guard with (e.g. a read-only folder): never refuse the start
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    m_hLock = fd;
    return true;
}

} // namespace kavrin::adminui
