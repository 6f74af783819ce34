// File-system helpers: existence test, the directory search that lists the
// names matching a wildcard mask (stray message files, the antivirus
// engine's folder), the low 32 bits of a file size, and the self-registration
// call of a plug-in library.
//
// ListDirectory reads the directory entry by entry and keeps only the names;
// it never opens the files. Masks may carry a folder ("AV/*"); the mask part
// matches without regard to ASCII case (see Wildcard.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// True when the file system reports a status for the path (file or folder).
[[nodiscard]] bool FileExists(const std::string& path);

// Empties names, then adds the names (without folder) that match the mask:
// folders only when folders is true, other entries only when it is false;
// "." and ".." never. False when nothing at all matched the mask (the
// folder's own "." and ".." count, as in the design's directory search) or
// the folder cannot be read; true otherwise, also when no name was added.
bool ListDirectory(std::vector<std::string>& names, std::string_view pattern, bool folders);

// The low 32 bits of the file's size; 0 when the path has no status.
[[nodiscard]] int GetFileSize32(const std::string& path);

// Loads the library, calls its "DllRegisterServer" entry and releases it.
// False when the library cannot be loaded or lacks the entry.
[[nodiscard]] bool RegisterComServer(const std::string& libraryFile);
