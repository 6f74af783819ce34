#include "service/entry/ServiceWorker.h"

#include "core/FormatResourceMessage.h"
#include "platform/ProgramFolder.h"
#include "platform/control/ControlSocket.h"
#include "platform/registry/Registry.h"
#include "service/app/CKavrinSrvApp.h"
#include "service/control/ServiceControl.h"
#include "service/events/ServiceEvents.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>

namespace kavrin {
namespace {

// Sets g_bWorkerStopped on every way out: the run loop has returned.
struct WorkerStoppedOnExit {
    ~WorkerStoppedOnExit() { MarkWorkerStopped(); }
};

// Closes the registry file when the worker ends, after everything that may
// still use it: a clean stop leaves no "-wal" or "-shm" file beside it.
struct RegistryClosedOnExit {
    ~RegistryClosedOnExit() { CloseRegistry(); }
};

int CannotStart(const std::string& reason)
{
    const std::string text = FormatResourceMessage(TextId::ServiceCannotStart, reason);
    std::fprintf(stderr, "KavrinSrv: %s\n", text.c_str());
    WriteEventError(text);
    (void)ReportServiceStatus(ServiceState::Stopped);
    return 1;
}

} // namespace

int RunServiceWorker()
{
    const RegistryClosedOnExit closeRegistry;
    (void)ReportServiceStatus(ServiceState::StartPending);
    SetEventWriter(nullptr);

    const std::string folder = ProgramFolder();
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec))
        return CannotStart(FormatResourceMessage(TextId::ProgramFolderMissing, folder));

    try {
        const auto app = std::make_unique<CKavrinSrvApp>();
        std::string error;
        bool started = false;
        {
            ServiceControlThread control(ControlSocket::RunFolder(),
                                         {[&app] { app->RequestCycleNow(); },
                                          [&app] { app->ReplayLogToPipes(); },
                                          [&app] { app->WakeRunLoop(); }});
            // Declared after the control thread: set before that thread is
            // ended.
            const WorkerStoppedOnExit stopped;
            started = app->RunService(error);
        }
        if (!started)
            return CannotStart(error);
    } catch (const std::exception& e) {
        MarkWorkerStopped();
        return CannotStart(e.what());
    }
    (void)ReportServiceStatus(ServiceState::Stopped);
    return 0;
}

} // namespace kavrin
