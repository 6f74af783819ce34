#include "service/entry/FolderOwnerCheck.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

namespace kavrin {
namespace {

// The user's name, or its number when the system knows no name for it.
std::string UserName(uid_t user)
{
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
        return found->pw_name;
    return std::to_string(user);
}

struct ForeignFolder {
    std::string path;
    uid_t owner;
    bool above; // a folder above the service's folder, not that folder itself
};

// The first folder of another user's on the way from `path` up to "/".
std::optional<ForeignFolder> FirstForeignOnTheWay(std::filesystem::path path)
{
    if (!path.has_filename() && path.has_parent_path() && path != path.root_path())
        path = path.parent_path(); // "/a/b/" names "/a/b"
    bool above = false;
    for (;;) {
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 && st.st_uid != 0)
            return ForeignFolder{path.string(), st.st_uid, above};
        if (path == path.root_path() || !path.has_parent_path())
            return std::nullopt;
        path = path.parent_path();
        above = true;
    }
}

// The same for the folder as it is named and for where its links lead.
std::optional<ForeignFolder> FirstForeign(const std::string& folder)
{
    std::error_code ec;
    const std::filesystem::path named = std::filesystem::absolute(folder, ec).lexically_normal();
    if (ec)
        return std::nullopt;
    if (auto foreign = FirstForeignOnTheWay(named))
        return foreign;
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(named, ec);
    return ec ? std::nullopt : FirstForeignOnTheWay(resolved);
}

} // namespace

std::string RootStartRefusal(const std::vector<FolderOfTheService>& folders, const std::string& program,
                             const std::string& word)
{
    if (::geteuid() != 0)
        return "";
    for (const FolderOfTheService& folder : folders) {
        if (folder.path.empty())
            continue;
        const std::optional<ForeignFolder> foreign = FirstForeign(folder.path);
        if (!foreign)
            continue;
        std::string shown = folder.path;
        while (shown.size() > 1 && shown.back() == '/')
            shown.pop_back();
        const std::string user = UserName(foreign->owner);
        const std::string whose = foreign->above ? " lies in a folder that belongs to " : " belongs to ";
        const std::string why = foreign->above
                                    ? ", who can put a folder of their own in place of " + shown +
                                          "; root opens nothing below it)\n"
                                    : ", who can put links to any file there; root opens nothing in it)\n";
        return "KavrinSrv: the " + folder.role + whose + user + ": run it as that user:\n" + "  runuser -u " + user +
               " -- " + program + " " + word + "\n" + "(" + foreign->path + " belongs to " + user + why;
    }
    return "";
}

} // namespace kavrin
