// A start of KavrinSrv by root in a program folder that belongs to another
// user (the installed service's /var/lib/kavrin, which belongs to kavrin)
// is refused before anything there is opened. That user can put links to
// any file of the system into its folder, and root would write, empty and
// read through them (the log, the scan reports, the queue); and the files
// root made or replaced there would be root's, out of the service's reach
// when it runs as its own user again. Becoming that user instead was not
// chosen: the run folder (/run/kavrin) exists only while the unit runs, and
// a run that silently took another identity (groups, umask, a sandbox it
// lacks) would not be the run the administrator asked for. The refusal
// names the command that does it right.
#pragma once

#include <string>

namespace kavrin {

// "" when this process may work in `folder`: it is not root, or the folder
// belongs to root (or does not exist: the start reports that itself).
// Otherwise the console text that refuses the start and gives the command
// that runs `program` with the command word `word` as the folder's user.
[[nodiscard]] std::string RootStartRefusal(const std::string& folder, const std::string& program,
                                           const std::string& word);

} // namespace kavrin
