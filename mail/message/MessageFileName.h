// Names that reach the file system from a stored queue record are checked
// before any path is built. A message file lives in the program folder and
// every name this system gives one ends in ".msg", so a record must name a
// plain file there with that ending: never a path, and never one of the
// program's other files (the registry, a state file, the log), which a
// delivery would otherwise send out and then delete.
#pragma once

#include <cstring>
#include <string_view>

namespace kavrin {

// Non-empty, at most 255 bytes, no "/", "\" or NUL, not "." or "..".
[[nodiscard]] inline bool IsPlainFileName(std::string_view name)
{
    if (name.empty() || name.size() > 255 || name == "." || name == "..")
        return false;
    // One search of the C library's for each, not three compares a byte:
    // the name is checked before every use of a message's file.
    for (const char c : {'/', '\\', '\0'})
        if (std::memchr(name.data(), c, name.size()) != nullptr)
            return false;
    return true;
}

// A plain name that ends in ".msg" and has something before it.
[[nodiscard]] inline bool IsMessageFileName(std::string_view name)
{
    constexpr std::string_view kExtension = ".msg";
    return IsPlainFileName(name) && name.size() > kExtension.size() &&
           name.substr(name.size() - kExtension.size()) == kExtension;
}

// A message being received is written to its name with this suffix and
// gets its ".msg" name only once complete: a file cut short by a kill
// never looks like a queued message.
inline constexpr std::string_view kReceivingSuffix = ".part";

// The name of a message being received: a message file name with the suffix.
[[nodiscard]] inline bool IsReceivingFileName(std::string_view name)
{
    return name.size() > kReceivingSuffix.size() && name.ends_with(kReceivingSuffix) &&
           IsMessageFileName(name.substr(0, name.size() - kReceivingSuffix.size()));
}

} // namespace kavrin
