#include "service/entry/FolderOwnerCheck.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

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

} // namespace

std::string RootStartRefusal(const std::string& folder, const std::string& program, const std::string& word)
{
    if (::geteuid() != 0)
        return "";
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || st.st_uid == 0)
        return "";
    const std::string user = UserName(st.st_uid);
    return "KavrinSrv: the program folder belongs to " + user + ": run it as that user:\n"
           + "  runuser -u " + user + " -- " + program + " " + word + "\n"
           + "(" + folder + " belongs to " + user
           + ", who can put links to any file there; root opens nothing in it)\n";
}

} // namespace kavrin
