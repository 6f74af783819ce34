#include "mail/state/MailFolderSync.h"

#include "core/archive/FileIo.h"
#include "core/archive/UniqueFd.h"
#include "core/ccException.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace kavrin {

namespace {

std::function<void()>& ReplacedFolderSync()
{
    static std::function<void()> sync;
    return sync;
}

} // namespace

void SetMailFolderSync(std::function<void()> sync)
{
    ReplacedFolderSync() = std::move(sync);
}

void SyncMailFolder()
{
    if (ReplacedFolderSync()) {
        ReplacedFolderSync()();
        return;
    }
    // syncfs rather than an fdatasync per file: one call writes the data of
    // all the session's message files, the queue file and the folder's
    // entries (their creations and renames) for the whole session.
    const UniqueFd folder(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder)
        throw ccException(FileErrorText(".", errno));
    if (::syncfs(folder.Get()) != 0)
        throw ccException(FileErrorText(".", errno));
}

} // namespace kavrin
