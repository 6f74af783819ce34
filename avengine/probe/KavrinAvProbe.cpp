// KavrinAvProbe PLUGIN
//   Loads one antivirus engine plug-in and starts its engine, in a process
//   of its own: the service runs it on a new version of the plug-in before
//   it loads that very file itself, so a plug-in that faults, hangs or does
//   not load takes down this probe, never the service.
//   Exit code 0: loaded and started. 2: not loaded (the reason on standard
//   output, as one line), or arguments that name no plug-in (said on
//   standard error, with the usage). 3: loaded, and its engine declined to
//   start ("code N" on standard output); such a plug-in is safe to load.
//   It ends without running the plug-in's exit handlers: only the start is
//   being tried, and an engine's clean-up is not.
#include "platform/ProgramOptions.h"
#include "platform/antivirus/EngineLibrary.h"

#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

constexpr int kNotLoaded = 2;
constexpr int kNotStarted = 3;

[[noreturn]] void End(int code, const std::string& text)
{
    const std::string line = text.empty() ? text : text + "\n";
    (void)!::write(STDOUT_FILENO, line.data(), line.size());
    ::_exit(code);
}

void PrintUsage(std::FILE* to) { std::fputs("usage: KavrinAvProbe PLUGIN | --help | --version\n", to); }

} // namespace

int main(int argc, char** argv)
{
    if (kavrin::AnswerStandardOption(argc, argv, "KavrinAvProbe", PrintUsage))
        return 0;
    if (argc < 2 || !*argv[1])
        return kavrin::RefuseArguments("KavrinAvProbe", "a plug-in file is needed", PrintUsage);
    if (argc > 2 || argv[1][0] == '-')
        return kavrin::RefuseArgument("KavrinAvProbe", argv[argc > 2 ? 2 : 1], PrintUsage);
    // A plug-in that faults ends the probe by its signal, which the service
    // reports; no handler of this program's run time (a sanitizer's) takes
    // the fault over.
    struct sigaction none {};
    none.sa_handler = SIG_DFL;
    for (const int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
        ::sigaction(signal, &none, nullptr);
    kavrin::antivirus::EngineLibrary engine;
    std::string error;
    if (!engine.Load(argv[1], error))
        End(kNotLoaded, error);
    std::int32_t major = 0;
    std::int32_t minor = 0;
    if (const std::int32_t code = engine.KernelVersion()(&major, &minor); code != 0)
        End(kNotStarted, "code " + std::to_string(code));
    End(0, "");
}
