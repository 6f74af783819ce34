#include "mail/av/PluginTrial.h"

#include "core/Dialog_with_Logfile_and_Trigger.h"
#include "core/FormatResourceMessage.h"
#include "core/archive/FileIo.h"
#include "platform/ProgramFolder.h"
#include "platform/process/RunProgram.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <utility>

namespace kavrin::av {
namespace {

// Verdicts by (plug-in, list) content: "" passed, else why not. A few are
// kept, so that the running version's verdict survives a failed update.
std::map<std::pair<std::string, std::string>, std::string> g_verdicts;
constexpr std::size_t kKeptVerdicts = 16;

// The probe's exit codes (avengine/probe/KavrinAvProbe.cpp).
constexpr int kExitNotLoaded = 2;
constexpr int kExitNotStarted = 3;

// Runs the trial; "" when the plug-in passed.
std::string Trial(const std::string& path)
{
    const ProgramRun run = RunProgram(AvProbeProgram(), {path}, kPluginTrialSeconds * 1000);
    if (!run.started)
        return FormatResourceMessage(TextId::TrialNoProcess, run.startError);
    if (run.timedOut)
        return FormatResourceMessage(TextId::TrialNotStarted, kPluginTrialSeconds);
    if (run.signal != 0) {
        const char* name = ::strsignal(run.signal);
        return FormatResourceMessage(TextId::TrialEndedBySignal, run.signal, name ? name : "?");
    }
    switch (run.exitCode) {
    case 0:
        return "";
    case kExitNotLoaded:
        return FormatResourceMessage(TextId::TrialNotLoaded, run.output.substr(0, 1000));
    case kExitNotStarted:
        // The plug-in loaded and answered: it is safe to load here, where
        // its engine's refusal is reported as for any start.
        return "";
    case -1:
        return FormatResourceMessage(TextId::TrialEndedAbnormally);
    default:
        return FormatResourceMessage(TextId::TrialExitCode, run.exitCode);
    }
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
        const bool othersWrite = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && !(S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX));
        if (st.st_uid != 0 || othersWrite)
            return FormatResourceMessage(TextId::AvNotLoadedAsRoot, at.string());
        if (!at.has_relative_path())
            return "";
        at = at.parent_path();
    }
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
    if (!failure.empty())
        return false;
    const auto key = std::make_pair(pluginHash, listHash);
    if (const auto known = g_verdicts.find(key); known != g_verdicts.end()) {
        failure = known->second;
        return failure.empty();
    }
    const std::string why = Trial(path);
    failure = why.empty() ? "" : FormatResourceMessage(TextId::PluginTrialFailed, path, why);
    if (g_verdicts.size() >= kKeptVerdicts)
        g_verdicts.clear();
    g_verdicts[key] = failure;
    if (!failure.empty() && log)
        log->WriteLogLine(FormatResourceMessage(TextId::AvPluginNotUsed) + failure);
    return failure.empty();
}

} // namespace kavrin::av
