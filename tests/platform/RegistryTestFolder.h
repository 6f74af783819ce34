// A private registry file in a fresh temporary folder for one test; the
// registry goes back to its default file and the folder is removed after.
#pragma once

#include "platform/registry/Registry.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace kavrin::test {

class RegistryTestFolder {
public:
    RegistryTestFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "kavrin-reg-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        m_folder = pattern;
        SetRegistryPath((m_folder / "registry.db").string());
    }
    ~RegistryTestFolder()
    {
        SetRegistryPath({});
        std::error_code ec;
        std::filesystem::remove_all(m_folder, ec);
    }
    RegistryTestFolder(const RegistryTestFolder&) = delete;
    RegistryTestFolder& operator=(const RegistryTestFolder&) = delete;

    const std::filesystem::path& folder() const { return m_folder; }
    std::string file() const { return (m_folder / "registry.db").string(); }

private:
    std::filesystem::path m_folder;
};

} // namespace kavrin::test
