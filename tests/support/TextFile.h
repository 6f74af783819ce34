// Whole small files of test peers (configuration written, logs read back),
// byte for byte.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace kavrin::test {

// Replaces the file with text; throws std::runtime_error when it cannot.
void WriteTextFile(const std::filesystem::path& path, std::string_view text);

// The file's content; empty when it cannot be read.
[[nodiscard]] std::string ReadTextFile(const std::filesystem::path& path);

} // namespace kavrin::test
