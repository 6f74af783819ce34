// The plug-in file the driver loads: a copy of the engine folder's
// "unamscan.so" named after its content, "unamscan@<SHA-256>.so", beside it
// (so an engine finds its databases beside the file it was loaded from).
// Each version thus has a path of its own: the loader never hands back an
// earlier version for a new one (a plug-in that stays resident stays loaded
// under its path), and the file the probe tried is the file the service
// loads. A copy is written once, whole, and checked against its name before
// each use; it is written again only when it no longer holds what its name
// says. No file list can name such a copy, and the folder walk passes over
// it (EngineFileList.h).
#pragma once

#include <string>

namespace kavrin::av {

[[nodiscard]] std::string LoadedPluginName(const std::string& sha256);

// Makes sure `folder` (ending in "/") holds the copy of its plug-in, whose
// content must have the digest `sha256`. The copy's path, or "" with why
// not in `error`.
[[nodiscard]] std::string PrepareLoadedPlugin(const std::string& folder, const std::string& sha256,
                                              std::string& error);

// Copies a file whole into `to` (written beside it, then renamed), only
// when its content has the digest `sha256`; false with why not in `error`.
[[nodiscard]] bool CopyCheckedFile(const std::string& from, const std::string& to, const std::string& sha256,
                                   std::string& error);

// Removes every other copy from `folder` (a loaded one stays mapped).
void RemoveOtherLoadedPlugins(const std::string& folder, const std::string& keep);

} // namespace kavrin::av
