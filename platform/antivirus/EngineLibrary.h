// EngineLibrary: one loaded antivirus engine plug-in (EngineInterface.h).
// It owns exactly one dlopen reference to exactly one file and gives it up
// exactly once (destructor or Unload), so loads and unloads stay balanced
// whatever path a caller takes. Nothing else of the engine folder is ever
// loaded. An engine that must keep state across loads (a compiled signature
// set) marks itself resident when it is built; the driver does not care.
#pragma once

#include "platform/antivirus/EngineInterface.h"

#include <string>

namespace kavrin::antivirus {

class EngineLibrary {
public:
    EngineLibrary() = default;
    ~EngineLibrary() { Unload(); }
    EngineLibrary(const EngineLibrary&) = delete;
    EngineLibrary& operator=(const EngineLibrary&) = delete;

    // Loads the file (an absolute path) and looks up both entry points.
    // False, with the reason in `error`, when it cannot be loaded or lacks
    // GetKernelVersion; a missing file test leaves FileTest() null.
    [[nodiscard]] bool Load(const std::string& path, std::string& error);
    // Gives the reference back; nothing when none is held.
    void Unload();

    [[nodiscard]] bool IsLoaded() const { return m_handle != nullptr; }
    [[nodiscard]] GetKernelVersionFn KernelVersion() const { return m_kernelVersion; }
    [[nodiscard]] UnaAPIFileTestFn FileTest() const { return m_fileTest; }

private:
    void* m_handle = nullptr;
    GetKernelVersionFn m_kernelVersion = nullptr;
    UnaAPIFileTestFn m_fileTest = nullptr;
};

} // namespace kavrin::antivirus
