// Root and the registry files in another user's folder. The registry file
// and its journals ("-wal", "-shm") usually lie in the service's program
// folder, which belongs to the service's user: that user can put a link, a
// second name of any file of the system (a hard link, where the kernel lets
// them) or a FIFO in place of any of them. SQLite opens these files by name,
// the journals whenever it needs them, and as root it writes them and gives
// them the main file's owner. So, for a process of root, every file SQLite
// opens in a folder that belongs to another user is first opened here without
// following a link and without opening what it is (O_PATH), and the
// descriptor is checked, not the name: a regular file with one name, of the
// folder's user or of root's. Only then is that very file opened, through the
// descriptor, for SQLite. A file that is missing is created only as a new
// file (O_EXCL, no link followed) and given to the folder's user and group at
// once, as every file of that folder is theirs. Anything else makes the open
// fail, and the registry reports why.
#pragma once

#include <string>

namespace kavrin::registry_detail {

// Puts the check in front of every file open of SQLite's own file layer;
// once per process, before the first connection is opened. False when the
// file layer offers no way to do so (then root must not open the registry
// in another user's folder).
[[nodiscard]] bool GuardFileOpens();

// Why the last open refused by the check on this thread was refused ("" when
// none was); taken, so that it is reported once.
[[nodiscard]] std::string TakeRefusedOpen();

} // namespace kavrin::registry_detail
