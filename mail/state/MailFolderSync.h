// MailFolderSync: puts what the program folder holds on stable storage.
// A mailbox session calls it once, after the queue has been saved and
// before the server is told to delete anything (and before the session's
// UIDs can reach the downloaded-UID list on disk): the server forgets a
// message only once its file, its queue entry and their folder entries
// would survive a power cut. One call covers every new file of the
// session, so the cost is paid once per session, not once per message.
// Tests put their own function in place to see when it runs.
#pragma once

#include <functional>

namespace kavrin {

// Syncs the file system of the current folder (the program folder);
// throws ccException when that fails.
void SyncMailFolder();

// Replaces the sync (empty: back to the real one).
void SetMailFolderSync(std::function<void()> sync);

} // namespace kavrin
