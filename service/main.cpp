// KavrinSrv: "KavrinSrv debug" runs the service in the console (Ctrl+C
// stops it), "KavrinSrv service" under the service manager (systemd,
// Type=notify; without $NOTIFY_SOCKET it simply runs in the foreground).
// "KavrinSrv cycle" asks the running service for a mail cycle. Without a
// command word it opens the setup dialog (the program KavrinSetup);
// "--help" and "--version" print and end, any other word is refused with
// exit status 2.
#include "core/FormatResourceMessage.h"
#include "core/crash/CrashHandler.h"
#include "platform/ProgramFolder.h"
#include "platform/ProgramOptions.h"
#include "platform/control/ControlSignals.h"
#include "platform/control/ControlSocket.h"
#include "service/control/ServiceControl.h"
#include "service/entry/CommandLine.h"
#include "service/entry/FolderOwnerCheck.h"
#include "service/entry/InteractiveStart.h"
#include "service/entry/ServiceWorker.h"

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <malloc.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

void PrintUsage(std::FILE* to)
{
    std::fprintf(to,
                 "usage: KavrinSrv debug | service | cycle | --help | --version\n"
                 "  debug    run the mail connector in this console: its log lines show here as\n"
                 "           they are written to KavrinSrv.log in the program folder; Ctrl+C\n"
                 "           breaks off a running mail cycle and stops, a second Ctrl+C ends\n"
                 "           it at once\n"
                 "  service  run it under the service manager (see kavrin.service)\n"
                 "  cycle    ask the running service of this program folder for a mail cycle\n"
                 "           now (through its control socket; only that service hears it)\n"
                 "The words may be written in any case, after \"-\" or \"/\".\n"
                 "Without a command word KavrinSrv opens its setup dialog (install, remove,\n"
                 "configure), which needs a graphical display.\n");
}

void PrintUsageToError() { PrintUsage(stderr); }

// "KavrinSrv cycle": code 128 to the control socket of this program folder's
// service, the same request as SIGUSR1, heard by that service alone.
int AskForCycle()
{
    kavrin::AnchorPathVariables();
    std::string error;
    int errorNumber = 0;
    if (!kavrin::ControlSocket::Send(kavrin::ControlSocket::RunFolder(), kavrin::ServiceControlCycleNow, &error,
                                     &errorNumber)) {
        // A socket closed to this user is no stopped service.
        const char* cause = errorNumber == EACCES || errorNumber == EPERM
                                ? "no permission to ask the service (only root and the members of its group may)"
                                : "is the service running?";
        std::fprintf(stderr, "KavrinSrv: no mail cycle asked for (%s): %s\n", cause, error.c_str());
        return 1;
    }
    return 0;
}

// Before any thread exists: one allocation arena for the whole process.
// The helper threads allocate little, and an arena of their own each kept
// its pages for the rest of the process.
void LimitHeapGrowth() { (void)::mallopt(M_ARENA_MAX, 1); }

} // namespace

int main(int argc, char** argv)
{
    // Whoever started it: the registry (mailbox passwords), the queued mails
    // and the log are for the service's user and group only, as the unit's
    // UMask says for the installed service.
    ::umask(027);
    const kavrin::CommandWord word = kavrin::ParseCommandWord(argc, argv);
    switch (word) {
    case kavrin::CommandWord::None:
        return kavrin::RunInteractive(PrintUsageToError);
    case kavrin::CommandWord::Help:
        PrintUsage(stdout);
        return 0;
    case kavrin::CommandWord::Version:
        std::fputs(kavrin::VersionText("KavrinSrv").c_str(), stdout);
        return 0;
    case kavrin::CommandWord::Cycle:
        return AskForCycle();
    case kavrin::CommandWord::Unknown:
        // A command word takes nothing after it.
        if (argc > 2 && kavrin::ParseCommandWord(2, argv) != kavrin::CommandWord::Unknown)
            return kavrin::RefuseArgument("KavrinSrv", argv[2], PrintUsage);
        std::fprintf(stderr, "KavrinSrv: unknown command word \"%s\"\n", argv[1]);
        PrintUsage(stderr);
        return 2;
    case kavrin::CommandWord::Service:
    case kavrin::CommandWord::Debug:
        break;
    }
    // A relative program folder or registry file means one below the
    // directory the service was started in, also after it changed into
    // the program folder.
    kavrin::AnchorPathVariables();
    // Root in a folder of another user, who can put links there: refused
    // before anything there is opened (the crash handler's log included).
    const std::string self = kavrin::ExecutablePath();
    const char* registry = std::getenv("KAVRIN_REGISTRY");
    const std::vector<kavrin::FolderOfTheService> folders = {
        {kavrin::ProgramFolder(), "program folder"},
        {kavrin::ControlSocket::RunFolder(), "run folder"},
        {registry && *registry ? std::filesystem::path(registry).parent_path().string() : std::string(),
         "registry's folder"},
    };
    if (const std::string refusal = kavrin::RootStartRefusal(folders, self.empty() ? "KavrinSrv" : self,
                                                             word == kavrin::CommandWord::Debug ? "debug" : "service");
        !refusal.empty()) {
        std::fputs(refusal.c_str(), stderr);
        return 1;
    }
    LimitHeapGrowth();
    // From the first moment on, before any thread exists: a crash anywhere
    // leaves its record (the program folder is known from here on).
    kavrin::InstallCrashHandler();
    try {
        // Before any thread exists, so that every thread inherits the mask
        // and only the control thread ever sees these signals.
        kavrin::BlockControlSignals();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "KavrinSrv: %s\n", FormatResourceMessage(TextId::ServiceCannotStart, e.what()).c_str());
        return 1;
    }
    std::setlocale(LC_ALL, "C");
    if (word == kavrin::CommandWord::Debug) {
        kavrin::g_bDebugMode = true;
        std::printf("Debugging %s.\n", kavrin::kServiceDisplayName);
        std::fflush(stdout);
    }
    return kavrin::RunServiceWorker();
}
