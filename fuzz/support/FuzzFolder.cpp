/*
 * The first Enter makes the folder, moves the process into it and sets the registry path, message
 * numbering and pauses; later calls just return the path. Clear asks Enter for the folder, so it
 * may even come first.
 */
#include "fuzz/support/FuzzFolder.h"

#include "mail/message/MessageNumbering.h"
#include "mail/message/MessagePause.h"
#include "platform/registry/Registry.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <unistd.h>

namespace kavrin::fuzz {

namespace {

constexpr const char* kRegistryFile = "registry.db";

std::string MakeFolder()
{
    std::string base = std::filesystem::temp_directory_path().string() + "/kavrin-fuzz-XXXXXX";
    // mkdtemp writes the final name over the X characters in place, so base must be a modifiable
    // string.
    if (::mkdtemp(base.data()) == nullptr)
        std::abort(); // nowhere to work: no input can be run
    return base;
}

// Removes the folder when the process ends (libFuzzer ends with exit()).
struct Folder {
    std::string path = MakeFolder();
    ~Folder()
    {
        std::error_code ignored;
        // Leave the folder before removing it; error codes are used because a destructor must not
        // throw.
        std::filesystem::current_path(std::filesystem::temp_directory_path(), ignored);
        std::filesystem::remove_all(path, ignored);
    }
};

} // namespace

const std::string& FuzzFolder::Enter()
{
    static const Folder folder;
    static const bool entered = [] {
        std::filesystem::current_path(folder.path);
        SetRegistryPath(folder.path + "/" + kRegistryFile);
        ResetMessageNumbering();
        SetMessagePauses([](int) {}, [](int) {});
        return true;
    }();
    (void)entered;
    return folder.path;
}

void FuzzFolder::Clear()
{
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(Enter(), ec)) {
        // The prefix also spares files named after the registry, such as registry.db-journal.
        if (entry.path().filename().string().starts_with(kRegistryFile))
            continue;
        std::filesystem::remove_all(entry.path(), ec);
    }
}

} // namespace kavrin::fuzz
