// Loading of the engine plug-in: RTLD_NOW, so a plug-in with a missing
// symbol fails its load instead of a later scan; RTLD_LOCAL, so its
// symbols (and those of the libraries it pulls in) stay its own.
#include "platform/antivirus/EngineLibrary.h"

#include <dlfcn.h>

#include <utility>

namespace kavrin::antivirus {

bool EngineLibrary::Load(const std::string& path, std::string& error)
{
    Unload();
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = ::dlerror();
        error = why ? why : ("cannot load " + path);
        return false;
    }
    auto kernelVersion = reinterpret_cast<GetKernelVersionFn>(::dlsym(handle, kGetKernelVersionName));
    if (!kernelVersion) {
        ::dlclose(handle);
        error = path + " has no entry point " + kGetKernelVersionName;
        return false;
    }
    m_handle = handle;
    m_kernelVersion = kernelVersion;
    m_fileTest = reinterpret_cast<UnaAPIFileTestFn>(::dlsym(handle, kUnaAPIFileTestName));
    return true;
}

void EngineLibrary::Unload()
{
    m_kernelVersion = nullptr;
    m_fileTest = nullptr;
    if (void* handle = std::exchange(m_handle, nullptr))
        ::dlclose(handle);
}

} // namespace kavrin::antivirus
