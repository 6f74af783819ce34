// A start of KavrinSrv by root in a folder that belongs to another user (the
// installed service's /var/lib/kavrin, which belongs to kavrin) is refused
// before anything there is opened. That user can put links to any file of
// the system into its folder, and root would write, empty and read through
// them (the log, the scan reports, the queue, the registry, the sockets);
// and the files root made or replaced there would be root's, out of the
// service's reach when it runs as its own user again. The same holds for
// every folder above one root writes in: its owner can move the folder
// below away and put one of their own in its place. So each folder root
// would write in - the program folder, the run folder of the sockets and the
// registry file's folder - and every folder above it must be root's.
// Becoming that user instead was not chosen: the run folder (/run/kavrin)
// exists only while the unit runs, and a run that silently took another
// identity (groups, umask, a sandbox it lacks) would not be the run the
// administrator asked for. The refusal names the command that does it right.
#pragma once

#include <string>
#include <vector>

namespace kavrin {

// One folder root would write in, and what it is to the service ("program
// folder", "run folder", "registry's folder").
struct FolderOfTheService {
    std::string path;
    std::string role;
};

// "" when this process may work in every one of `folders`: it is not root,
// or each folder and every folder above it belongs to root (a folder that
// does not exist yet counts from the nearest one above it that does).
// Otherwise the console text that refuses the start, names the first
// folder of another user and gives the command that runs `program` with
// the command word `word` as that user.
[[nodiscard]] std::string RootStartRefusal(const std::vector<FolderOfTheService>& folders,
                                           const std::string& program, const std::string& word);

} // namespace kavrin
