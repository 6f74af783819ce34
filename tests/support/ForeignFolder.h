// ForeignFolder: a program folder that belongs to another user (nobody), as
// the installed service's folder belongs to its own user, and files outside
// it that links planted in it lead to: files of root's alone (mode 0600 in
// a folder only root may enter) and files of that user's own (in a folder of
// theirs). A test runs a program in the folder, as root or as its user, and
// then checks that every such file kept its owner, mode and content, that
// nothing appeared beside them, and that the folder holds no file of root's.
#pragma once

#include "tests/support/TempFolder.h"

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace kavrin::test {

class ForeignFolder {
public:
    // Needs root (to give the folder away); callers skip otherwise.
    ForeignFolder();

    // The program folder, the user's (mode 0750).
    [[nodiscard]] std::filesystem::path Home() const { return m_home; }
    // A folder of the user's for the run folder and the like, beside it.
    [[nodiscard]] std::filesystem::path Beside(const std::string& name) const;
    [[nodiscard]] uid_t User() const { return m_user; }
    [[nodiscard]] gid_t Group() const { return m_group; }
    [[nodiscard]] std::string UserName() const { return m_userName; }

    // A file of root's alone outside the folder, holding `content` (or no
    // file, where a link may lead to a name that is not there yet).
    [[nodiscard]] std::filesystem::path RootFile(const std::string& name, const std::string& content);
    [[nodiscard]] std::filesystem::path MissingRootFile(const std::string& name) const;
    // The same, a file of the user's own in a folder of theirs.
    [[nodiscard]] std::filesystem::path UserFile(const std::string& name, const std::string& content);

    // A symbolic link `name` in the folder, the user's, leading to `target`.
    void PlantLink(const std::string& name, const std::filesystem::path& target) const;
    // A second name `name` in the folder for the file `target`.
    void PlantHardLink(const std::string& name, const std::filesystem::path& target) const;

    // What happened to the files outside the folder: "" when each kept its
    // owner, mode and content and no other file appeared beside them.
    [[nodiscard]] std::string ChangesOutside() const;
    // The files and folders of root's in the folder, at any depth.
    [[nodiscard]] std::vector<std::string> RootOwnedInside() const;

private:
    struct Kept {
        uid_t owner;
        mode_t mode;
        std::string content;
    };
    std::filesystem::path MakeFile(const std::filesystem::path& folder, const std::string& name,
                                   const std::string& content, uid_t owner, gid_t group);

    TempFolder m_scratch;
    std::filesystem::path m_home;
    std::filesystem::path m_rootOnly;  // root's, 0700
    std::filesystem::path m_theirs;    // the user's, 0700
    uid_t m_user = 65534;
    gid_t m_group = 65534;
    std::string m_userName = "nobody";
    std::map<std::filesystem::path, Kept> m_kept;
};

} // namespace kavrin::test
