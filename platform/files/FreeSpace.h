// The room left on the file system that holds a folder, as a process of
// this user may use it: what a full disk report names, and how a start
// that cannot write tells a full disk from a broken file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kavrin {

// Bytes this process may still write on the file system of `folder`;
// nullopt when the file system cannot be asked.
[[nodiscard]] std::optional<std::uint64_t> FreeBytesOn(const std::string& folder);

// Whether that file system is full for this process: fewer than
// `neededBytes` bytes or no file left to create.
[[nodiscard]] bool NoRoomOn(const std::string& folder, std::uint64_t neededBytes);

// The room in words for a log line: "0 bytes", "812 KB", "3 MB".
[[nodiscard]] std::string RoomText(std::uint64_t bytes);

} // namespace kavrin
