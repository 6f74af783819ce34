// The registry file after the setup has used it. The setup runs as root
// (it installs the service), while the service runs as its own user and
// keeps its registry file in its own program folder: a registry file (or
// journal) that root created or rewrote there would lock the service out.
// GiveRegistryToFolderOwner hands them back.
#pragma once

#include <string>

namespace kavrin::configui {

// Closes the registry; then, when this process runs as root and the
// registry file's folder belongs to another user, gives the file and its
// journal files ("-wal", "-shm") to the folder's user and group, readable
// by that group only (0640). Only a regular file with no other name is
// given, through a descriptor opened without following a link; a link or
// anything else in a file's place is left alone. False with the reason when
// a file could not be given.
[[nodiscard]] bool GiveRegistryToFolderOwner(std::string& error);

} // namespace kavrin::configui
