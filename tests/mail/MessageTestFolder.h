// A private program folder for message tests: a temp folder made the
// working directory (message files live there), a registry file of its
// own, numbering read afresh, and pauses that are recorded instead of
// slept. Everything is put back when the object goes.
#pragma once

#include "tests/support/TempFolder.h"

#include <filesystem>
#include <string>
#include <vector>

namespace kavrin::test {

class MessageTestFolder {
public:
    MessageTestFolder();
    ~MessageTestFolder();
    MessageTestFolder(const MessageTestFolder&) = delete;
    MessageTestFolder& operator=(const MessageTestFolder&) = delete;

    const std::filesystem::path& path() const { return m_folder.path(); }

    // Pauses taken since the last call, as "fixed:N" / "retry:N".
    std::vector<std::string> TakePauses();

    // Whole file content, or "<missing>".
    static std::string Read(const std::string& name);
    static void Write(const std::string& name, const std::string& content);

private:
    TempFolder m_folder;
    std::filesystem::path m_previous;
};

} // namespace kavrin::test
