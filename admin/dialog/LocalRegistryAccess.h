// Whether this user may change the local service's registry file, and if
// not, why (in words for the window): the file, or the folder in which the
// registry keeps its journal beside the file, refuses writing, or is not
// there. The service's user and root may; a desktop user in group kavrin
// may only read it, and changes the configuration through the running
// service instead.
#pragma once

#include <string>

namespace kavrin::adminui {

struct LocalRegistryAccess {
    bool writable = false;
    std::string reason; // "<path>: <the system's reason>" when not writable
};

[[nodiscard]] LocalRegistryAccess CheckLocalRegistryAccess(const std::string& registryFile);

} // namespace kavrin::adminui
