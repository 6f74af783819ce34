// Reaching a resident plug-in without loading anything: RTLD_NOLOAD hands
// back the object only when it is still in the process.
#include "platform/antivirus/ResidentEngine.h"

#include <dlfcn.h>

namespace kavrin::antivirus {

std::string LoadedObjectName(GetKernelVersionFn entry)
{
    Dl_info info{};
    if (!entry || !::dladdr(reinterpret_cast<void*>(entry), &info) || !info.dli_fname)
        return "";
    return info.dli_fname;
}

bool ReleaseResidentEngine(const std::string& loadedName)
{
    if (loadedName.empty())
        return false;
    void* handle = ::dlopen(loadedName.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (!handle)
        return false;
    const auto release = reinterpret_cast<ReleaseEngineFn>(::dlsym(handle, kReleaseEngineName));
    if (release)
        release();
    ::dlclose(handle);
    return release != nullptr;
}

} // namespace kavrin::antivirus
