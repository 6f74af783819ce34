// Whole-buffer reads and writes on a descriptor, retried after signals and
// short transfers. Failures throw ccException naming the file and the
// system's reason, which is what every caller logs.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kavrin {

// Writes every byte of data; throws on failure (NoSpaceLeft when the file
// system is full).
void WriteAll(int fd, std::string_view data, const std::string& fileName);
// Writes every byte of `first` and then of `second` with the calls one
// buffer of both would take, without joining them first; throws on failure.
// `written` grows by every byte that reached the file, those before a
// failure too: a caller that writes the rest again later goes on behind
// them instead of writing them twice.
void WriteAll(int fd, std::string_view first, std::string_view second, const std::string& fileName,
              std::size_t& written);

// The same for callers that must not throw (the log writer): false on
// failure, with errno telling why.
[[nodiscard]] bool TryWriteAll(int fd, std::string_view data);

// Reads up to size bytes; returns the count (0 at the end of the file);
// throws on failure.
[[nodiscard]] std::size_t ReadSome(int fd, char* buffer, std::size_t size, const std::string& fileName);

// "name: reason" for the errno value.
[[nodiscard]] std::string FileErrorText(const std::string& fileName, int error);
// Throws the failure of a file operation with errno value `error`:
// NoSpaceLeft for a full file system or quota, else ccException; the text
// is FileErrorText's either way.
[[noreturn]] void ThrowFileError(const std::string& fileName, int error);

} // namespace kavrin
