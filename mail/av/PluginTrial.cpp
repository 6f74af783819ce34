#include "mail/av/PluginTrial.h"

#include "core/Dialog_with_Logfile_and_Trigger.h"
#include "core/FormatResourceMessage.h"
#include "core/archive/UniqueFd.h"
#include "mail/av/EngineFileList.h"
#include "platform/antivirus/EngineLibrary.h"
#include "platform/pump/Clock.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>

namespace kavrin::av {
namespace {

struct Verdict {
    FileIdentity plugin;
    std::optional<FileIdentity> list;
    std::string failure; // "" passed
};
std::optional<Verdict> g_lastVerdict;

constexpr int kExitNotLoaded = 2;
constexpr int kExitNotStarted = 3;

// The child: nothing of the parent's signal set-up (a blocked or handled
// fault would not end it), a time limit of its own, then the load and the
// start. Only calls that are safe after a fork until the load itself.
[[noreturn]] void RunTrial(const std::string& path, int report)
{
    struct sigaction none {};
    none.sa_handler = SIG_DFL;
    for (const int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGALRM, SIGTERM})
        ::sigaction(signal, &none, nullptr);
    sigset_t all;
    ::sigemptyset(&all);
    ::sigprocmask(SIG_SETMASK, &all, nullptr);
    ::alarm(kPluginTrialSeconds);

    antivirus::EngineLibrary engine;
    std::string error;
    if (!engine.Load(path, error)) {
        (void)!::write(report, error.data(), std::min<std::size_t>(error.size(), 1000));
        ::_exit(kExitNotLoaded);
    }
    std::int32_t major = 0;
    std::int32_t minor = 0;
    const std::int32_t code = engine.KernelVersion()(&major, &minor);
    if (code != 0) {
        const std::string text = "code " + std::to_string(code);
        (void)!::write(report, text.data(), text.size());
        ::_exit(kExitNotStarted);
    }
    ::_exit(0);
}

// Runs the trial; "" when the plug-in passed.
std::string Trial(const std::string& path)
{
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0)
        return FormatResourceMessage(TextId::TrialNoProcess, std::strerror(errno));
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(pipe[0]);
        ::close(pipe[1]);
        return FormatResourceMessage(TextId::TrialNoProcess, std::strerror(errno));
    }
    if (child == 0) {
        ::close(pipe[0]);
        RunTrial(path, pipe[1]);
    }
    ::close(pipe[1]);
    const UniqueFd report(pipe[0]);

    // The report ends when the child does (it holds the only writing end).
    std::string text;
    const std::int64_t deadline = NowMs() + (kPluginTrialSeconds + 10) * 1000LL;
    bool ended = false;
    while (!ended) {
        const std::int64_t left = deadline - NowMs();
        if (left <= 0)
            break;
        pollfd wait{report.Get(), POLLIN, 0};
        const int ready = ::poll(&wait, 1, static_cast<int>(std::min<std::int64_t>(left, 1000)));
        if (ready < 0 && errno != EINTR)
            break;
        if (ready <= 0)
            continue;
        char buffer[512];
        const ssize_t n = ::read(report.Get(), buffer, sizeof buffer);
        if (n > 0 && text.size() < 1000)
            text.append(buffer, static_cast<std::size_t>(n));
        ended = n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN);
    }
    if (!ended)
        ::kill(child, SIGKILL);
    int status = 0;
    pid_t waited = -1;
    do
        waited = ::waitpid(child, &status, 0);
    while (waited < 0 && errno == EINTR);
    if (waited != child)
        return FormatResourceMessage(TextId::TrialEndUnseen, std::strerror(errno));
    if (!ended)
        return FormatResourceMessage(TextId::TrialNotStarted, kPluginTrialSeconds);
    if (WIFSIGNALED(status)) {
        if (WTERMSIG(status) == SIGALRM)
            return FormatResourceMessage(TextId::TrialNotStarted, kPluginTrialSeconds);
        const char* name = ::strsignal(WTERMSIG(status));
        return FormatResourceMessage(TextId::TrialEndedBySignal, WTERMSIG(status), name ? name : "?");
    }
    if (!WIFEXITED(status))
        return FormatResourceMessage(TextId::TrialEndedAbnormally);
    switch (WEXITSTATUS(status)) {
    case 0:
        return "";
    case kExitNotLoaded:
        return FormatResourceMessage(TextId::TrialNotLoaded, text);
    case kExitNotStarted:
        // The plug-in loaded and answered: it is safe to load here, where
        // its engine's refusal is reported as for any start.
        return "";
    default:
        return FormatResourceMessage(TextId::TrialExitCode, WEXITSTATUS(status));
    }
}

} // namespace

bool PluginPassedTrial(const std::string& path, const std::string& listPath, Dialog_with_Logfile_and_Trigger* log,
                       std::string& failure)
{
    const auto identity = FileIdentity::OfPath(path);
    if (!identity)
        return true;
    const auto list = FileIdentity::OfPath(listPath);
    if (g_lastVerdict && g_lastVerdict->plugin == *identity && g_lastVerdict->list == list) {
        failure = g_lastVerdict->failure;
        return failure.empty();
    }
    const std::string why = Trial(path);
    g_lastVerdict =
        Verdict{*identity, list, why.empty() ? "" : FormatResourceMessage(TextId::PluginTrialFailed, path, why)};
    failure = g_lastVerdict->failure;
    if (!failure.empty() && log)
        log->WriteLogLine(FormatResourceMessage(TextId::AvPluginNotUsed) + failure);
    return failure.empty();
}

} // namespace kavrin::av
