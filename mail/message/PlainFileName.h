// Names that reach the file system from a stored queue record are checked
// before any path is built: a message file lives in the program folder, so
// its name must be a plain name there, never a path.
#pragma once

#include <string_view>

namespace kavrin {

// Non-empty, at most 255 bytes, no "/", "\" or NUL, not "." or "..".
[[nodiscard]] inline bool IsPlainFileName(std::string_view name)
{
    if (name.empty() || name.size() > 255 || name == "." || name == "..")
        return false;
    for (char c : name)
        if (c == '/' || c == '\\' || c == '\0')
            return false;
    return true;
}

} // namespace kavrin
