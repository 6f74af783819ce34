#include "mail/av/PluginTrial.h"

#include "core/Dialog_with_Logfile_and_Trigger.h"
#include "core/FormatResourceMessage.h"
#include "core/archive/FileIo.h"
#include "platform/ProgramFolder.h"
#include "platform/process/RunProgram.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <utility>

namespace kavrin::av {
namespace {

// What a trial said: "" passed, else why not; and whether that is a
// verdict on the plug-in (it did not load, or faulted), or only that the
// trial could not run (no probe, no time, killed from outside), which the
// next update step tries again.
struct Verdict {
    std::string failure;
    bool onPlugin = true;
};

// Verdicts by (plug-in, list) content. A few are kept, so that the running
// version's verdict survives a failed update.
std::map<std::pair<std::string, std::string>, Verdict> g_verdicts;
constexpr std::size_t kKeptVerdicts = 16;
int g_trialMs = 0; // 0: kPluginTrialSeconds

// The probe's exit codes (avengine/probe/KavrinAvProbe.cpp).
constexpr int kExitNotLoaded = 2;
constexpr int kExitNotStarted = 3;

// The signals by which a plug-in's own code ends the probe. Any other
// (SIGKILL of the out-of-memory killer, a SIGTERM at shutdown) came from
// outside and says nothing about the plug-in.
bool IsFaultSignal(int signal)
{
    switch (signal) {
    case SIGSEGV:
    case SIGBUS:
    case SIGILL:
    case SIGFPE:
    case SIGABRT:
    case SIGSYS:
    case SIGTRAP:
        return true;
    default:
        return false;
    }
}

// Runs the trial.
Verdict Trial(const std::string& path)
{
    const int trialMs = g_trialMs > 0 ? g_trialMs : kPluginTrialSeconds * 1000;
    const ProgramRun run = RunProgram(AvProbeProgram(), {path}, trialMs);
    if (!run.started)
        return {FormatResourceMessage(TextId::TrialNoProcess, run.startError), false};
    if (run.timedOut)
        return {FormatResourceMessage(TextId::TrialNotStarted, (trialMs + 999) / 1000), false};
    if (run.signal != 0) {
        const char* name = ::strsignal(run.signal);
        return {FormatResourceMessage(TextId::TrialEndedBySignal, run.signal, name ? name : "?"),
                IsFaultSignal(run.signal)};
    }
    switch (run.exitCode) {
    case 0:
        return {};
    case kExitNotLoaded: {
        // The probe ends its reason with a line end, which is no part of it.
        std::string reason = run.output.substr(0, 1000);
        while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r'))
            reason.pop_back();
        return {FormatResourceMessage(TextId::TrialNotLoaded, reason)};
    }
    case kExitNotStarted:
        // The plug-in loaded and answered: it is safe to load here, where
        // its engine's refusal is reported as for any start.
        return {};
    case -1:
        return {FormatResourceMessage(TextId::TrialEndedAbnormally), false};
    default:
        // The probe ends only with its own codes; another one is the
        // plug-in's code ending the process.
        return {FormatResourceMessage(TextId::TrialExitCode, run.exitCode)};
    }
}

// Whether a user other than root could change the file or folder: it is
// not root's, or group or others may write it (a folder with the sticky bit
// keeps them from replacing what root owns).
bool OthersMayChange(const struct stat& st)
{
    const bool othersWrite =
        (st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && !(S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX));
    return st.st_uid != 0 || othersWrite;
}

// Why root may not load the file as code ("" when it may, and for any
// other user).
std::string RootMayNotLoad(const std::string& path)
{
    if (::geteuid() != 0)
        return "";
    std::error_code ec;
    std::filesystem::path at = std::filesystem::canonical(path, ec);
    if (ec)
        return FileErrorText(path, ec.value());
    // The path given is the one loaded: a link on it could be turned
    // elsewhere after this walk, so only a path without one is walked.
    if (at != std::filesystem::path(path))
        return FormatResourceMessage(TextId::AvNotLoadedAsRoot, path);
    for (;;) {
        struct stat st {};
        if (::lstat(at.c_str(), &st) != 0)
            return FileErrorText(at.string(), errno);
        if (OthersMayChange(st))
            return FormatResourceMessage(TextId::AvNotLoadedAsRoot, at.string());
        if (!at.has_relative_path())
            return "";
        at = at.parent_path();
    }
}

// The same for everything below the plug-in's folder: the engine reads its
// signature databases there ("db" beside the plug-in) and may load more of
// what lies beside it, and a signature set is code to the engine as much as
// the plug-in is. A link is refused as on the plug-in's path; the folder
// itself was walked with the plug-in. Each folder is looked at before what
// it holds, so another user's folder ends the walk before its content.
std::string RootMayNotLetTheEngineRead(const std::filesystem::path& folder)
{
    if (::geteuid() != 0)
        return "";
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, fs::directory_options::none, ec);
    for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0)
            return FileErrorText(it->path().string(), errno);
        if (S_ISLNK(st.st_mode) || OthersMayChange(st))
            return FormatResourceMessage(TextId::AvNotLoadedAsRoot, it->path().string());
    }
    return ec ? FileErrorText(folder.string(), ec.value()) : "";
}

} // namespace

std::string AvProbeProgram()
{
    if (const char* probe = std::getenv("KAVRIN_AV_PROBE"); probe && *probe)
        return probe;
    return (std::filesystem::path(ExecutablePath()).parent_path() / "../lib/kavrin/KavrinAvProbe")
        .lexically_normal()
        .string();
}

bool PluginPassedTrial(const std::string& path, const std::string& pluginHash, const std::string& listHash,
                       Dialog_with_Logfile_and_Trigger* log, std::string& failure)
{
    failure = RootMayNotLoad(path);
    if (failure.empty())
        failure = RootMayNotLetTheEngineRead(std::filesystem::path(path).parent_path());
    if (!failure.empty())
        return false;
    const auto key = std::make_pair(pluginHash, listHash);
    if (const auto known = g_verdicts.find(key); known != g_verdicts.end()) {
        failure = known->second.failure;
        return failure.empty();
    }
    Verdict verdict = Trial(path);
    if (!verdict.failure.empty())
        verdict.failure = FormatResourceMessage(TextId::PluginTrialFailed, path, verdict.failure);
    failure = verdict.failure;
    if (g_verdicts.size() >= kKeptVerdicts)
        g_verdicts.clear();
    g_verdicts[key] = std::move(verdict);
    if (!failure.empty() && log)
        log->WriteLogLine(FormatResourceMessage(TextId::AvPluginNotUsed) + failure);
    return failure.empty();
}

void ForgetTrialsThatCouldNotRun()
{
    std::erase_if(g_verdicts, [](const auto& entry) { return !entry.second.onPlugin; });
}

void SetPluginTrialTimeoutForTests(int ms) { g_trialMs = ms; }

} // namespace kavrin::av
