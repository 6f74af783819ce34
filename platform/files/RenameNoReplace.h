// Renaming a file without ever replacing another: the Windows rename that
// the service's file handling was written for refuses an existing target,
// while POSIX rename() silently replaces it. Used where a replaced target
// would be lost data (a dated log file of an earlier day).
#pragma once

#include <string>

namespace kavrin {

// Renames from -> to unless `to` exists. Returns 0, or the errno of the
// failure (EEXIST when the target is there). Atomic where the file system
// supports RENAME_NOREPLACE, else done as link + unlink, which refuses an
// existing target just the same.
[[nodiscard]] int RenameNoReplace(const std::string& from, const std::string& to);

} // namespace kavrin
