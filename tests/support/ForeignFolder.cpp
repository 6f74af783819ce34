/*
 * Builds a scratch tree in which an unprivileged user's home lies beside folders it must not
 * influence, and later tells what changed. A test creates files with RootFile() and UserFile(),
 * plants links to them in the home, runs the code in question, and then asks ChangesOutside() and
 * RootOwnedInside(). m_kept connects the two halves: it records owner, mode and content of each
 * file made. Giving files to other users needs root.
 */
#include "tests/support/ForeignFolder.h"

#include "tests/support/TextFile.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace kavrin::test {

namespace fs = std::filesystem;

namespace {

void Own(const fs::path& path, uid_t user, gid_t group)
{
    // lchown() changes a symbolic link itself. With chown(), PlantLink() would give away the
    // link's target, the very file that is to stay untouched.
    if (::lchown(path.c_str(), user, group) != 0)
        throw std::runtime_error("cannot give " + path.string() + " away: " + std::strerror(errno));
}

} // namespace

ForeignFolder::ForeignFolder()
{
    if (const passwd* nobody = ::getpwnam("nobody")) {
        m_user = nobody->pw_uid;
        m_group = nobody->pw_gid;
    }
    // The user must reach its folder through the scratch folder (root's).
    fs::permissions(m_scratch.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    m_home = m_scratch.path() / "home";
    m_rootOnly = m_scratch.path() / "root-only";
    m_theirs = m_scratch.path() / "theirs";
    for (const fs::path& folder : {m_home, m_rootOnly, m_theirs})
        fs::create_directory(folder);
    fs::permissions(m_home, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    fs::permissions(m_rootOnly, fs::perms::owner_all);
    fs::permissions(m_theirs, fs::perms::owner_all);
    Own(m_home, m_user, m_group);
    Own(m_theirs, m_user, m_group);
}

// ChangesOutside() does not look into these folders; a test has to check them itself.
fs::path ForeignFolder::Beside(const std::string& name) const
{
    const fs::path folder = m_scratch.path() / name;
    fs::create_directories(folder);
    Own(folder, m_user, m_group);
    return folder;
}

fs::path ForeignFolder::MakeFile(const fs::path& folder, const std::string& name, const std::string& content,
                                 uid_t owner, gid_t group)
{
    const fs::path file = folder / name;
    WriteTextFile(file, content);
    // Sets the mode explicitly, whatever the umask, so that it matches the 0600 recorded below.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    Own(file, owner, group);
    // Making a file of the same name again replaces its record, so the later content is the one
    // compared.
    m_kept[file] = {owner, 0600, content};
    return file;
}

fs::path ForeignFolder::RootFile(const std::string& name, const std::string& content)
{
    return MakeFile(m_rootOnly, name, content, 0, 0);
}

// Nothing is created or recorded here. If the file exists later, ChangesOutside() reports it as
// "appeared".
fs::path ForeignFolder::MissingRootFile(const std::string& name) const { return m_rootOnly / name; }

fs::path ForeignFolder::UserFile(const std::string& name, const std::string& content)
{
    return MakeFile(m_theirs, name, content, m_user, m_group);
}

void ForeignFolder::PlantLink(const std::string& name, const fs::path& target) const
{
    // The target need not exist, so a link to MissingRootFile() can be planted as well.
    fs::create_symlink(target, m_home / name);
    Own(m_home / name, m_user, m_group);
}

void ForeignFolder::PlantHardLink(const std::string& name, const fs::path& target) const
{
    // No change of owner here: a hard link shares its inode with the target, so Own() would alter
    // the target as well. The target must exist, on the same file system.
    fs::create_hard_link(target, m_home / name);
}

std::string ForeignFolder::ChangesOutside() const
{
    std::string changes;
    for (const auto& [file, kept] : m_kept) {
        struct stat st {};
        // lstat() looks at the entry itself, so a file replaced by a symbolic link shows up
        // through the link's own mode, 0777 on Linux, instead of passing as its target.
        if (::lstat(file.c_str(), &st) != 0) {
            changes += file.string() + ": gone\n";
            continue;
        }
        // The mask drops the file type and keeps the permission, setuid, setgid and sticky bits.
        // The message prints the mode in decimal: 0600 appears as 384.
        if (st.st_uid != kept.owner || (st.st_mode & 07777) != kept.mode)
            changes += file.string() + ": owner " + std::to_string(st.st_uid) + ", mode " +
                       std::to_string(st.st_mode & 07777) + "\n";
        if (ReadTextFile(file) != kept.content)
            changes += file.string() + ": content changed\n";
    }
    // Finds entries without a record at the top level of both folders. An empty result means that
    // no difference was found.
    for (const fs::path& folder : {m_rootOnly, m_theirs})
        for (const auto& entry : fs::directory_iterator(folder))
            if (!m_kept.count(entry.path()))
                changes += entry.path().string() + ": appeared\n";
    return changes;
}

std::vector<std::string> ForeignFolder::RootOwnedInside() const
{
    std::vector<std::string> owned;
    // Goes through subfolders without following symbolic links. A planted symbolic link belongs to
    // the user and is not listed, but a hard link to a RootFile() is, since it shares that file's
    // owner.
    for (const auto& entry : fs::recursive_directory_iterator(m_home)) {
        struct stat st {};
        if (::lstat(entry.path().c_str(), &st) == 0 && st.st_uid == 0)
            owned.push_back(entry.path().string());
    }
    return owned;
}

} // namespace kavrin::test
